#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in a build folder of their
# own and runs each for a bounded time over its committed corpus
# (fuzz/corpus/<target>/). New inputs found go to a scratch folder, not into
# the repository; a crash leaves its input as crash-* in the build folder:
# keep it as a test case (fuzz/corpus/<target>/ and a test) once it is mended.
#   FUZZ_SECONDS   time per target (default 20)
#   FUZZ_TARGETS   names of the targets to run (default: all)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh" test
build="${ORVANTA_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
jobs="$(nproc)"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANTA_FUZZ=ON -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCH=OFF -DORVANTA_WERROR=ON >/dev/null
targets="${FUZZ_TARGETS:-$(sed -n 's/^  \(fuzz_[a-z_]*\).*/\1/p' "$here/fuzz/CMakeLists.txt" | tr '\n' ' ')}"
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" --target $targets

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scratch="$(mktemp -d)"
trap 'rm -rf -- "$scratch"' EXIT
cd "$build"
pids=()
names=()
# The targets run side by side, a core each at most.
for t in $targets; do
    mkdir -p "$scratch/$t"
    corpus="$here/fuzz/corpus/$t"
    ( "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
          -print_final_stats=1 -artifact_prefix="$build/$t-" "$scratch/$t" "$corpus" \
          >"$build/$t.log" 2>&1 ) &
    pids+=($!)
    names+=("$t")
    # Keep to the cores there are.
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
failed=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "${names[$i]}: $(grep -m1 'stat::number_of_executed_units' "$build/${names[$i]}.log" | awk '{print $2}') runs, no crash"
    else
        failed=1
        echo "${names[$i]}: FAILED" >&2
        tail -40 "$build/${names[$i]}.log" >&2
    fi
done
exit "$failed"
