#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted with the repository's
# .clang-format; prints the files that are not and fails. With --fix it
# formats them in place instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${1:-}" == "--root" ]]; then root="$2"; shift 2; fi
fix=0
[[ "${1:-}" == "--fix" ]] && fix=1

tool=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null; then tool="$candidate"; break; fi
done
if [[ -z "$tool" ]]; then
  echo "clang-format is missing: bash scripts/install-deps.sh test installs it" >&2
  exit 1
fi

mapfile -t files < <(cd "$root" && find app core gui platform tests bench fuzz standin main.cpp \
  -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)

cd "$root"
if (( fix )); then
  "$tool" -i --style=file "${files[@]}"
  exit 0
fi
# clang-format checks the files in batches of 50, several batches at once: a
# run per file costs more in starting clang-format than in formatting. A batch
# that fails names its files in its messages ("file:line:col: error: ..."); a
# batch that fails without naming one hands on all its files. Each file so
# named is then checked alone, and the ones that fail are listed.
# shellcheck disable=SC2016 # the batch script expands its own variables
batch='out=$("$0" --style=file --dry-run --Werror "$@" 2>&1 >/dev/null) && exit 0
named=$(printf "%s\n" "$out" | sed -n "s/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p" | sort -u)
if [ -n "$named" ]; then printf "%s\n" "$named"; else printf "%s\n" "$@"; fi'
jobs=$(nproc 2>/dev/null || echo 4)
mapfile -t suspects < <(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$jobs" sh -c "$batch" "$tool" |
  LC_ALL=C sort -u)
bad=()
for f in "${suspects[@]}"; do
  if ! "$tool" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if (( ${#bad[@]} )); then
  printf 'not formatted with .clang-format (scripts/check-format.sh --fix formats them):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} files formatted with .clang-format"
