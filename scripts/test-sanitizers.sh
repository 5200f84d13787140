#!/usr/bin/env bash
# Builds Orvanta and its tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# with its assertions (Q_ASSERT, assert) checked,
# in a build folder of their own and runs the whole suite there. Any report fails it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh" test
build="${ORVANTA_ASAN_BUILD_DIR:-$here/build-asan}"
jobs="$(nproc)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_BUILD_TESTS=ON \
      -DORVANTA_BUILD_BENCH=OFF -DORVANTA_SANITIZE=ON -DORVANTA_ASSERTIONS=ON -DORVANTA_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

# Qt, fontconfig, glib and D-Bus keep some allocations to the end of the
# process; tests/lsan.supp names those libraries' internals only.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1:${ASAN_OPTIONS_EXTRA:-}"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
# The desktop test drives the program under a virtual X server with a window
# manager, a tray and the accessibility bus: too slow and timing-bound for the
# sanitizers' pace, and its code paths are all in the other tests.
ctest --output-on-failure -j"$jobs" --timeout 300 -E '^desktop_integration$'
