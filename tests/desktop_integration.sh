#!/usr/bin/env bash
# The installed program as a user meets it: under a virtual display with a
# window manager and a tray, a second launch raises the first and exits 0, and
# SIGTERM quits through the close path (preferences written, daemon stopped
# when automatic stop is on). Skips (77) when the desktop tools are missing.
set -u
app="$1"
probe="$2"
[ -x "$probe" ] || { echo "guiprobe not found: skipped"; exit 77; }
for tool in Xvfb dbus-daemon xdotool trayer; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done

work=$(mktemp -d /tmp/orvanta-desktop-XXXXXX)
export GUIPROBE_DIR="$work/probe"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
support="$XDG_DATA_HOME/Orvanta"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cleanup() {
  "$probe" stop >/dev/null 2>&1
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$support/korveld" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
daemon_pid() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$support/korveld" ] && { echo "${p#/proc/}"; return; }
  done
}
fail() { echo "FAIL: $*"; exit 1; }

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

"$probe" session --wm --tray --timeout 30 -- "$app" >/dev/null || fail "the application did not start"
"$probe" wait 'korveld service is running.*' --regex --timeout 15 >/dev/null || fail "the daemon did not start"
dpid=""
for _ in $(seq 100); do dpid=$(daemon_pid); [ -n "$dpid" ] && break; sleep 0.1; done
[ -n "$dpid" ] || fail "no daemon process"
"$probe" tray >/dev/null || fail "no icon in the tray"

# A second launch hands over to the first and exits 0.
source "$GUIPROBE_DIR/env"
timeout 20 "$app" >/dev/null 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "second launch exited with $rc"
apps=$(pgrep -u "$(id -u)" -f "^$app\$" | wc -l)
[ "$apps" -eq 1 ] || fail "$apps instances running"

# SIGTERM: the close path writes the preferences and stops the daemon.
apid=$(pgrep -u "$(id -u)" -f "^$app\$" | head -n1)
kill -TERM "$apid"
for _ in $(seq 50); do kill -0 "$apid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$apid" 2>/dev/null && fail "the application did not quit on SIGTERM"
lines=$(wc -l < "$XDG_CONFIG_HOME/Preferenze Orvanta 2")
[ "$lines" -eq 28 ] || fail "preferences file has $lines lines"
for _ in $(seq 50); do kill -0 "$dpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$dpid" 2>/dev/null && fail "the daemon still runs after the automatic stop"
echo "1 passed, 0 failed"
exit 0
