#!/usr/bin/env bash
# Builds Orvanta and its benchmark program, then runs the benchmarks and prints
# their table. Options after the command go to orvanta-bench
# (--idle-seconds N, --runs N). The build folder is $ORVANTA_BENCH_BUILD_DIR,
# else build-bench in the source folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVANTA_BENCH_BUILD_DIR:-$here/build-bench}"

bash "$here/scripts/install-deps.sh" run
# The benchmark also needs ps, the tray of the virtual display and xwininfo.
missing=()
for p in procps trayer x11-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target orvanta orvanta-bench bare-qt-window -j"$(nproc)"
exec "$build/bench/orvanta-bench" "$build" "$@"
