#!/usr/bin/env bash
# Builds Orvanta and its benchmark program, then runs the benchmarks and prints
# their table. Options after the command go to orvanta-bench
# (--idle-seconds N, --runs N, --event-loop-only, --event-loop-cases GROUPS
# with GROUPS a comma-separated list of keyring, update, log and plugins,
# --removal-only, --removal-folders N, --plugin-files N).
# The build folder is $ORVANTA_BENCH_BUILD_DIR, else build-bench in the
# source folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVANTA_BENCH_BUILD_DIR:-$here/build-bench}"

# What running needs includes what the benchmark uses: Xvfb, trayer, ps and xwininfo.
bash "$here/scripts/install-deps.sh" run

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target orvanta orvanta-bench bare-qt-window -j"$(nproc)"
exec "$build/bench/orvanta-bench" "$build" "$@"
