#!/usr/bin/env bash
# Runs the keyring test program in a private D-Bus session of its own:
#   keyring_session.sh service TEST [TEST ARGS...]
#     a session bus with gnome-keyring's Secret Service and a fresh login
#     keyring, unlocked, in a temporary HOME;
#   keyring_session.sh none TEST [TEST ARGS...]
#     a session bus on which no Secret Service runs or can be started.
# A missing tool is a failure: these tests are never skipped.
set -u
mode="$1"
shift
fail() { echo "FAIL: $*"; exit 1; }
command -v dbus-run-session >/dev/null || fail "dbus-run-session is missing (package dbus-daemon)"

work=$(mktemp -d /tmp/orvanta-keyring-XXXXXX)
cleanup() {
  # The keyring daemons of this session only (found by their HOME), by pid.
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$(command -v gnome-keyring-daemon 2>/dev/null)" ] || continue
    tr '\0' '\n' < "$p/environ" 2>/dev/null | grep -qx "HOME=$work/home" && kill "${p#/proc/}" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

case "$mode" in
  service)
    for tool in gnome-keyring-daemon secret-tool; do
      command -v "$tool" >/dev/null || fail "$tool is missing (packages gnome-keyring, libsecret-tools)"
    done
    mkdir -p "$work/home"
    export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
    export XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    # The test unlocks the keyring again with this password after locking it.
    export ORVANTA_TEST_KEYRING_PASSWORD="orvanta-test"
    export ORVANTA_TEST_KEYRING_HOME="$HOME" ORVANTA_TEST_KEYRING_RUNTIME="$XDG_RUNTIME_DIR"
    dbus-run-session -- bash -c '
      printf %s "$ORVANTA_TEST_KEYRING_PASSWORD" \
        | gnome-keyring-daemon --unlock --components=secrets >/dev/null || { echo "FAIL: no keyring daemon"; exit 1; }
      "$@"' keyring-session "$@"
    ;;
  none)
    # A bus with no service folders: nothing can be started on it.
    cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-run-session --config-file="$work/bus.conf" -- "$@"
    ;;
  *)
    fail "usage: $0 service|none TEST [ARGS...]"
    ;;
esac
