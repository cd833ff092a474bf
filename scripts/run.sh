#!/usr/bin/env bash
# Builds the viewer and the renderer (release build) and starts the viewer. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
# The tests need packages the viewer does not; scripts/test.sh builds them.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target pelmora-amber pelmora-render
exec build/release/app/pelmora-amber
