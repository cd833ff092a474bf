#!/usr/bin/env bash
# The fuzz targets: each over its seeds and kept regression inputs, then a
# fixed number of executions from a fixed seed, so that the verdict is the
# commit's and not the machine's. The long, random run is scripts/fuzz-long.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash fuzz/run.sh "${PELMORA_BUILD_FUZZ:-build/fuzz}" gate
