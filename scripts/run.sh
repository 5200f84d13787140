#!/usr/bin/env bash
# Installs what is missing, builds Orvanta and starts it.
#
# Without a display there is no screen to show it on, so it runs once on a
# virtual desktop (scripts/virtual-desktop.py: an X server, a window manager
# and a tray) in a private home folder of its own, with the daemon started on
# a free port: it saves a picture of the main window, prints the daemon's POP3
# greeting and where the picture is, quits the program the way a logout does
# (SIGTERM, through its close path, which stops the daemon) and returns.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh" run
build="${ORVANTA_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target orvanta -j"$(nproc)"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/orvanta" "$@"
fi

echo "No display found: running Orvanta once on a virtual display." >&2
desktop="$here/scripts/virtual-desktop.py"
shot="$build/orvanta-main-window.png"
work=$(mktemp -d /tmp/orvanta-run-XXXXXX)
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
daemon="$XDG_DATA_HOME/Orvanta/korveld"
app=""
daemon_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$daemon" ] && echo "${p#/proc/}"
  done
  return 0
}
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  for p in $(daemon_pids); do kill -9 "$p" 2>/dev/null; done
  python3 "$desktop" stop "$work/desktop"
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# Automatic start and stop; no update check and no donation window over the main window.
cat > "$XDG_CONFIG_HOME/Preferenze Orvanta 2" <<PREFS
<Orvanta section>
<AutoStart=1>
<AutoStop=1>
<DisableAutoUpdateCheck=1>
<DisableDonationWindow=1>
</Orvanta section>
<korveld section>
<UseCustomParam=1>
<CustomParam=-b 127.0.0.1 -p $port>
</korveld section>
PREFS

python3 "$desktop" start "$work/desktop"
# shellcheck disable=SC1091
source "$work/desktop/env"
"$build/orvanta" "$@" >"$work/orvanta.log" 2>&1 &
app=$!
win=$(python3 "$desktop" window "$work/desktop" '^Orvanta ' 30)
greeting=$(python3 "$desktop" greeting "$port" 20)
# The status poll shows the running daemon within a second of its start.
sleep 2
python3 "$desktop" shot "$work/desktop" "$shot" "$win"
echo "korveld on 127.0.0.1:$port greets: $greeting"
echo "Picture of the main window: $shot"

kill -TERM "$app"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
  echo "Orvanta did not quit on SIGTERM." >&2
  exit 1
fi
status=0
wait "$app" || status=$?
app=""
for _ in $(seq 50); do [ -z "$(daemon_pids)" ] && break; sleep 0.1; done
if [ -n "$(daemon_pids)" ]; then
  echo "The daemon still runs after Orvanta quit." >&2
  exit 1
fi
echo "Orvanta quit through its close path (exit status $status) and stopped the daemon."
exit "$status"
