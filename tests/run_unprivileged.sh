#!/usr/bin/env bash
# Runs a test program as a user without privileges:
#   run_unprivileged.sh PROGRAM [ARGUMENTS...]
# Run by any user but root, the program simply runs. Run by root, as the suite
# is in CI, it runs as the user nobody (uid and gid 65534, no other groups) in
# a temporary folder of that user's, which also serves as its TMPDIR. The
# program's folder must be readable by every user. Nothing is ever skipped: a
# missing tool, or a switch of user that did not happen, is a failure.
set -u
fail() { echo "FAIL: $*"; exit 1; }
[ $# -ge 1 ] || fail "no test program given"
program="$1"
shift

if [ "$(id -u)" != 0 ]; then
  echo "running $(basename "$program") as uid $(id -u)"
  exec "$program" "$@"
fi

command -v setpriv >/dev/null || fail "setpriv is missing (package util-linux)"
uid=65534
work=$(mktemp -d /tmp/orvanta-unprivileged-XXXXXX) || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
chown "$uid:$uid" "$work" || fail "cannot hand $work to uid $uid"
as_nobody() {
  setpriv --reuid="$uid" --regid="$uid" --clear-groups env TMPDIR="$work" HOME="$work" "$@"
}
[ "$(as_nobody id -u)" = "$uid" ] || fail "setpriv did not run the program as uid $uid"
as_nobody test -x "$program" || fail "uid $uid cannot run $program: its folders must be readable by every user"
echo "running $(basename "$program") as uid $uid"
cd "$work" || fail "cannot enter $work"
as_nobody "$program" "$@"
