#!/usr/bin/env bash
# The 32-bit x86 build from the same sources, and under qemu-i386 what 32 bits
# can break: the core and equivalence tests, the codecs, the renderer (also
# its views against the 64-bit renderer's, byte for byte), the folder and
# decode-ahead logic, and a smoke test of the window.
# Needs the release build of scripts/test.sh (for the 64-bit renderer).
# Usage: scripts/stage-i386.sh [build|test]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PELMORA_BUILD_I386:-build/i386}
release=${PELMORA_BUILD_RELEASE:-build/release}
jobs=$(nproc)
what=${1:-all}

if [ "$what" != test ]; then
  bash scripts/i386-deps.sh "$build"
  # The release build's optimisation, without its debug information, which
  # only slows the build here.
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DPELMORA_BENCH=OFF -DPELMORA_WERROR=ON \
    -DPELMORA_RENDER64="$(realpath -m "$release/tools/pelmora-render")" >/dev/null
  # Everything the default build makes: the tests leave out of it what they
  # do not run here, so a new test cannot be left out of a list and fail as
  # missing.
  cmake --build "$build" -j"$jobs"
fi

if [ "$what" != build ]; then
  # Every test registered in the 32-bit build but the end-to-end runs under a
  # real X server and the command-line check, which start the program without
  # the emulator and which the 64-bit build covers.
  QT_PLUGIN_PATH="$(realpath "$build")/qt6-plugins-i386/usr/lib/i386-linux-gnu/qt6/plugins" \
  QT_QPA_PLATFORM=offscreen \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" -E '_NOT_BUILT$|^app\.e2e_|^app\.cli$|^install\.'
fi
