#!/usr/bin/env bash
# Installs what Orvanta needs to build, run and test on Debian 12.
# Does nothing for packages that are already there.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev qt6-qpa-plugins
  qtkeychain-qt6-dev libarchive-dev
  curl ca-certificates
  libgl-dev libxkbcommon-dev
)
RUN_PKGS=(
  xvfb xauth fonts-dejavu-core
)
TEST_PKGS=(
  xvfb fonts-dejavu-core desktop-file-utils appstream
  dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0
  xdotool x11-utils imagemagick trayer openbox
  clang-14 libclang-rt-14-dev
  gnome-keyring libsecret-tools
)

want=("${BUILD_PKGS[@]}")
case "${1:-build}" in
  run)  want+=("${RUN_PKGS[@]}") ;;
  test) want+=("${RUN_PKGS[@]}" "${TEST_PKGS[@]}") ;;
  build) ;;
  *) echo "usage: $0 [build|run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
