#!/usr/bin/env bash
# The 32-bit x86 build from the same sources: its core, codec, renderer and
# window tests under qemu-i386, and its views against the 64-bit renderer's.
# Needs the release build of scripts/test.sh (for the 64-bit renderer).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PELMORA_BUILD_I386:-build/i386}
release=${PELMORA_BUILD_RELEASE:-build/release}
jobs=$(nproc)

start=$SECONDS
bash scripts/i386-deps.sh "$build"
echo "i386 packages ready after $((SECONDS - start)) s"

# The release build's optimisation, without its debug information, which only
# slows the build here.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DPELMORA_BENCH=OFF -DPELMORA_WERROR=ON \
  -DPELMORA_RENDER64="$(realpath -m "$release/tools/pelmora-render")" >/dev/null

# Everything the default build makes: every test program the stage runs
# below, so a new test cannot be left out of the list and fail as missing.
cmake --build "$build" -j"$jobs"
echo "i386 build done after $((SECONDS - start)) s"

# The tests of tests/core, io, app and i386, but not those of targets left
# unbuilt (*_NOT_BUILT) nor the end-to-end runs under a real X server and the
# command-line check, which start the program without the emulator and which
# the 64-bit build covers.
names=$(for d in core io app i386; do
          [ -d "$build/tests/$d" ] || continue
          ctest --test-dir "$build/tests/$d" -N -E '_NOT_BUILT$|^app\.e2e_|^app\.cli$'
        done | sed -n 's/^ *Test *#[0-9]*: //p')
regex="^($(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$names" | paste -sd'|'))\$"
QT_PLUGIN_PATH="$(realpath "$build")/qt6-plugins-i386/usr/lib/i386-linux-gnu/qt6/plugins" \
QT_QPA_PLATFORM=offscreen \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" -R "$regex"
echo "i386 stage done after $((SECONDS - start)) s"
