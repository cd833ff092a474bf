#!/usr/bin/env bash
# The fuzz targets: each over its seeds and kept regression inputs, then a
# short bounded run, so that a new crash fails the tests. The longer run is
# scripts/fuzz-long.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash fuzz/run.sh "${PELMORA_BUILD_FUZZ:-build/fuzz}" "${PELMORA_FUZZ_SECONDS:-30}"
