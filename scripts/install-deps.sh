#!/usr/bin/env bash
# Installs what Orvanta needs on Debian 12 to build (build), to build and run,
# also without a display, and to run its benchmarks (run), or to run its tests
# and fuzz targets (test). Does nothing for packages that are already there.
# Not root and without sudo it names what is missing, with the command that
# installs it, and fails.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev qt6-qpa-plugins
  qtkeychain-qt6-dev libarchive-dev libfontconfig-dev
  curl ca-certificates
  libgl-dev libxkbcommon-dev
)
# Without a display scripts/run.sh uses scripts/virtual-desktop.py: a virtual
# X server, a session bus, a window manager, a tray, and tools to find
# windows, take pictures and read the daemon's greeting.
RUN_PKGS=(
  xvfb dbus-daemon openbox trayer xdotool x11-utils imagemagick python3 procps
  fonts-dejavu-core
)
TEST_PKGS=(
  desktop-file-utils appstream
  clang libclang-rt-14-dev clang-format
  gnome-keyring libsecret-tools
)

want=("${BUILD_PKGS[@]}")
case "${1:-build}" in
  run)   want+=("${RUN_PKGS[@]}") ;;
  test)  want+=("${RUN_PKGS[@]}" "${TEST_PKGS[@]}") ;;
  build) ;;
  *) echo "usage: $0 [build|run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  "${install[@]}"
elif command -v sudo >/dev/null; then
  sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive "${install[@]}"
else
  {
    echo "These Debian packages are missing: ${missing[*]}"
    echo "There is no sudo here; as root, install them with:"
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  } >&2
  exit 1
fi
