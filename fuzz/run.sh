#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one: first over its seeds
# (the test pictures in tests/data, a few texts, clipboard layouts) and the kept
# regression inputs, then mutating for SECONDS. Any crash, sanitizer report,
# leak, timeout or out-of-memory fails the run; the input that caused it is
# left in BUILD/fuzz-findings/TARGET/. Prints the executions of each target.
#
# Usage: fuzz/run.sh BUILD SECONDS [TARGET...]
#   TARGET: bmp jpg tif gif png webp avif heic jxl usercoef clipboard (default: all)
# Environment: PELMORA_FUZZ_JOBS targets run at once (default: cores),
#              PELMORA_FUZZ_CXX a clang++ with libFuzzer (default: clang++-14, clang++).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bmp jpg tif gif png webp avif heic jxl usercoef clipboard)
jobs=${PELMORA_FUZZ_JOBS:-$(nproc)}
testdata=$PWD/tests/data
cxx=${PELMORA_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
start=$SECONDS

# Release optimisation with line tables: fast enough to fuzz, readable reports.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" \
  -DPELMORA_FUZZ=ON -DPELMORA_GUI=OFF -DPELMORA_TESTS=OFF -DPELMORA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all
echo "fuzz targets built after $((SECONDS - start)) s"

# Seeds, made afresh under the build folder; the test pictures stay where they are.
seeds=$build/fuzz-seeds
rm -rf "$seeds"
declare -A folder=([bmp]=bmp [jpg]=jpeg [tif]=tiff [gif]=gif [png]=png [webp]=webp [avif]=heif [heic]=heif [jxl]=jxl)
for t in bmp jpg tif gif png webp avif heic jxl; do
  mkdir -p "$seeds/$t"
  find "$testdata/${folder[$t]}" -type f ! -path '*/expected/*' -exec cp -t "$seeds/$t" {} + 2>/dev/null || true
done
mkdir -p "$seeds/usercoef"
printf '1\n' >"$seeds/usercoef/one.txt"
printf '0.5 0.25\t-1e-3\r\n+2.5E+2 .5 5.\n' >"$seeds/usercoef/mixed.txt"
printf '0.1,0.2,0.3\n' >"$seeds/usercoef/commas.txt"
printf 'nan inf -inf 0x1p-3 1e999 -1e-999\n' >"$seeds/usercoef/special.txt"
seq 0 0.001 1.2 >"$seeds/usercoef/many.txt"
mkdir -p "$seeds/clipboard"
# One entry: kind byte (0 png, 1 bmp, 4 jpeg, 5 gif, 6 tiff, 12 Qt image), the bytes.
n=0
for pair in 0:png/valid 1:bmp/good 4:jpeg/valid 5:gif/valid 6:tiff/valid; do
  kind=${pair%%:*}
  for f in $(find "$testdata/${pair#*:}" -type f -size -8k | sort | sed -n 1,6p); do
    { printf "\\x00\\x$(printf %02x "$kind")"; cat "$f"; } >"$seeds/clipboard/$((n += 1))"
  done
done
# Qt images of each pixel format, 5x3; and text before a picture.
for fmt in $(seq 1 31); do
  printf "\\x00\\x0c\\x05\\x03\\x$(printf %02x "$fmt")0123456789abcdefghijklmnopqrstuvwxyz" >"$seeds/clipboard/qt$fmt"
done
f=$(find "$testdata/png/valid" -type f | sort | sed -n 1p)
{ printf '\x01\x08\x05\x00hello\x00'; cat "$f"; } >"$seeds/clipboard/text-then-png"

findings=$build/fuzz-findings
logs=$build/fuzz-logs
mkdir -p "$findings" "$logs"
run_one() {
  local t=$1
  local corpus=$build/fuzz-corpus/$t
  local kept=fuzz/regressions/$t
  mkdir -p "$corpus" "$findings/$t"
  local dirs=("$corpus" "$seeds/$t")
  [ -d "$kept" ] && dirs+=("$kept")
  # The largest picture accepted takes about 2 GB; a slow unit is a finding.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=3072 -malloc_limit_mb=3072 -timeout=60 \
    -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$findings/$t/" "${dirs[@]}" >"$logs/$t.log" 2>&1
}
export -f run_one
export build seconds seeds findings logs
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {} && echo "fuzz_{}: no finding" || { echo "fuzz_{}: FINDING, see '"$logs"'/{}.log"; exit 1; }' || status=1

echo "target      executions  seconds  corpus"
for t in "${targets[@]}"; do
  log=$logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  secs=$(sed -n 's/.*Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -n 1)
  corp=$(find "$build/fuzz-corpus/$t" -type f | wc -l)
  printf '%-10s %11s %8s %7s\n' "$t" "${execs:-?}" "${secs:-?}" "$corp"
done
for t in "${targets[@]}"; do
  if [ -n "$(ls -A "$findings/$t" 2>/dev/null)" ]; then
    echo "== findings of fuzz_$t:"; ls -l "$findings/$t"
    grep -m1 -A25 -E '^==[0-9]+==ERROR|^SUMMARY|deadly signal|ALARM|out-of-memory' "$logs/$t.log" || true
    status=1
  fi
done
echo "fuzzing done after $((SECONDS - start)) s"
exit $status
