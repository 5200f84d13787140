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
bad=()
for f in "${files[@]}"; do
  if ! "$tool" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if (( ${#bad[@]} )); then
  printf 'not formatted with .clang-format (scripts/check-format.sh --fix formats them):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} files formatted with .clang-format"
