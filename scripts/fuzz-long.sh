#!/usr/bin/env bash
# The longer fuzzing run: every target for an hour (or SECONDS each), two at a
# time on two cores. The corpus grows in build/fuzz/fuzz-corpus and is kept
# between runs. An input that crashes lands in build/fuzz/fuzz-findings/TARGET/;
# keep it in fuzz/regressions/TARGET/ once fixed, where the tests replay it.
#
# Usage: scripts/fuzz-long.sh [SECONDS] [TARGET...]   (TARGET: bmp jpg tif gif png webp avif heic jxl usercoef clipboard)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
seconds=${1:-3600}
shift || true
bash fuzz/run.sh "${PELMORA_BUILD_FUZZ:-build/fuzz}" "$seconds" "$@"
