#!/usr/bin/env bash
# ThreadSanitizer over the code that hands work between threads: the core
# tests (the render passes and their pool), the window tests (long work, the
# redraw hand-off, the statistics thread, the folder walk) and the
# decode-ahead thread: the tests labelled core and threads. Qt's own
# libraries are not instrumented; tests/tsan.supp lists what is suppressed
# inside them, and why.
# Usage: scripts/stage-tsan.sh [build|test]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PELMORA_BUILD_TSAN:-build/tsan}
jobs=$(nproc)
what=${1:-all}
if [ "$what" != test ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DPELMORA_TSAN=ON -DPELMORA_WERROR=ON -DPELMORA_TESTS=ON -DPELMORA_BENCH=OFF >/dev/null
  # Only the programs of those tests.
  cmake --build "$build" -j"$jobs" --target thread_tests
fi
if [ "$what" != build ]; then
  # Qt's own event dispatcher rather than glib's, whose allocator hands memory
  # between Qt's threads out of the sanitizer's sight.
  QT_NO_GLIB=1 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" -L '^(core|threads)$'
fi
