#!/usr/bin/env bash
# The installed program as a user meets it: on a virtual display with a window
# manager and a tray, the icon sits in the tray, a second launch brings the
# minimised window back and exits 0, and SIGTERM quits through the close path
# (preferences written, daemon stopped when automatic stop is on).
# The desktop comes from scripts/virtual-desktop.py; a tool it needs that is
# missing fails the test (scripts/install-deps.sh test installs them all).
# Every process the test starts carries its mark in the environment, and a
# watchdog outside the test's process tree kills them all once the test's
# shell is gone: a test killed at its time limit leaves nothing running.
set -u
app="$1"
desktop="$2"
fail() {
  echo "FAIL: $*"
  [ -s "${work:-}/app.log" ] && { echo "-- the program's output:"; tail -n 20 "$work/app.log"; }
  exit 1
}
[ -x "$app" ] || fail "no program at $app"
[ -f "$desktop" ] || fail "no desktop helper at $desktop"

work=$(mktemp -d /tmp/orvanta-desktop-XXXXXX)
export ORVANTA_DESKTOP_MARK="$work"
watchdog=$(python3 "$desktop" guard $$ "$ORVANTA_DESKTOP_MARK" "$work") || fail "no watchdog"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
support="$XDG_DATA_HOME/Orvanta"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])') \
  || fail "python3 is missing"
apid=""
daemon_pid() {
  python3 "$desktop" running "$support/korveld" | head -n 1
}
cleanup() {
  [ -n "$apid" ] && kill -9 "$apid" 2>/dev/null
  local d
  d=$(daemon_pid)
  [ -n "$d" ] && kill -9 "$d" 2>/dev/null
  python3 "$desktop" stop "$work/desktop"
  python3 "$desktop" sweep "$ORVANTA_DESKTOP_MARK"
  rm -rf "$work"
  kill "$watchdog" 2>/dev/null
}
trap cleanup EXIT

cat > "$XDG_CONFIG_HOME/Preferenze Orvanta 2" <<PREFS
<Orvanta section>
<AutoStart=1>
<AutoStop=1>
<MenuBar=1>
<DisableAutoUpdateCheck=1>
<DisableDonationWindow=1>
</Orvanta section>
<korveld section>
<UseCustomParam=1>
<CustomParam=-b 127.0.0.1 -p $port>
</korveld section>
PREFS

python3 "$desktop" start "$work/desktop" || fail "the virtual desktop did not start"
# shellcheck disable=SC1091
source "$work/desktop/env"
"$app" >"$work/app.log" 2>&1 &
apid=$!
win=$(python3 "$desktop" window "$work/desktop" '^Orvanta ' 30) || fail "no main window"

# Automatic start: the daemon answers on the port of the free parameter line.
hello=$(python3 "$desktop" greeting "$port" 20) || fail "the daemon does not answer on port $port"
case "$hello" in "+OK korveld "*) ;; *) fail "the daemon greets with '$hello'" ;; esac
dpid=""
for _ in $(seq 100); do dpid=$(daemon_pid); [ -n "$dpid" ] && break; sleep 0.1; done
[ -n "$dpid" ] || fail "no daemon process"

icons=$(python3 "$desktop" tray "$work/desktop") || fail "no icon in the tray"
grep -qi orvanta <<<"$icons" || fail "the tray holds someone else's icon: $icons"

# A second launch hands over to the first, which brings its window back, and exits 0.
timeout 10 xdotool windowminimize --sync "$win" || fail "the window could not be minimised"
python3 "$desktop" viewable "$work/desktop" "$win" && fail "the minimised window is still shown"
# (It must end by itself: still running after 20 s it would count as a second instance.)
timeout 20 "$app" >"$work/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "second launch exited with $rc"
shown=""
for _ in $(seq 50); do
  python3 "$desktop" viewable "$work/desktop" "$win" && { shown=1; break; }
  sleep 0.1
done
[ -n "$shown" ] || fail "the second launch did not bring the window back"
kill -0 "$apid" 2>/dev/null || fail "the first instance is gone"

# SIGTERM: the close path writes the preferences and stops the daemon.
kill -TERM "$apid"
for _ in $(seq 100); do kill -0 "$apid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$apid" 2>/dev/null && fail "the application did not quit on SIGTERM"
wait "$apid"
rc=$?
apid=""
[ "$rc" -eq 0 ] || fail "the application exited with $rc after SIGTERM"
# The whole file: its sections' marks, and within them an entry for each of
# the file's keys, in the order core/Options.h lists them.
prefs="$XDG_CONFIG_HOME/Preferenze Orvanta 2"
keys=$(sed -n 's/^inline constexpr char \([A-Za-z_]*\)\[\] = .*/\1/p' "$(dirname "$desktop")/../core/Options.h")
[ -n "$keys" ] || fail "no preferences keys found in core/Options.h"
[ "$(sed -n 's/^<\([A-Za-z_]*\)=.*>$/\1/p' "$prefs")" = "$keys" ] || fail "preferences file's entries differ"
[ "$(grep -c '^</\?\(Orvanta\|korveld\) section>$' "$prefs")" -eq 4 ] || fail "preferences file's sections differ"
[ "$(tail -n 1 "$prefs")" = "</korveld section>" ] || fail "preferences file ends early"
for _ in $(seq 50); do kill -0 "$dpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$dpid" 2>/dev/null && fail "the daemon still runs after the automatic stop"
echo "1 passed, 0 failed"
exit 0
