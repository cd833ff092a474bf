#!/usr/bin/env bash
# The longer fuzzing run: every target for an hour (or SECONDS each), two at a
# time on two cores, from no fixed seed, so that each run searches anew. The
# corpus grows in build/fuzz/fuzz-corpus and is kept between runs. An input
# that fails lands in build/fuzz/fuzz-findings/TARGET/; fuzz/README.md says
# what to do with it.
#
# Usage: scripts/fuzz-long.sh [SECONDS] [TARGET...]   (TARGET: the name after fuzz_; default all)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
seconds=${1:-3600}
shift || true
PELMORA_FUZZ_JOBS=${PELMORA_FUZZ_JOBS:-2} bash fuzz/run.sh "${PELMORA_BUILD_FUZZ:-build/fuzz}" "$seconds" "$@"
