#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one over its seeds (the
# test pictures in tests/data, a few texts, clipboard layouts) and the kept
# regression inputs, then mutating. Any crash, sanitizer report, leak,
# timeout or out-of-memory fails the run; the input that caused it is left in
# BUILD/fuzz-findings/TARGET/ (BUILD/fuzz-gate-findings/TARGET/). Prints the executions and coverage of each
# target.
#
# Usage: fuzz/run.sh BUILD gate [TARGET...]
#        fuzz/run.sh BUILD SECONDS [TARGET...]
#   gate:    mutates from a fixed seed for a fixed number of executions per
#            target, from a corpus made afresh, so that the same commit always
#            gets the same verdict and the same counts (the test stage).
#   SECONDS: mutates for that long per target without a fixed seed, growing
#            the corpus kept in BUILD/fuzz-corpus (the long campaign).
#   TARGET:  the name after fuzz_ (default: every fuzz target built).
# Environment: PELMORA_FUZZ_JOBS targets run at once (default: cores),
#              PELMORA_FUZZ_CXX a clang++ with libFuzzer (default: clang++-14, clang++),
#              PELMORA_FUZZ_RUNS executions per target in the gate (default: per target, below).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
mode=$2
shift 2
jobs=${PELMORA_FUZZ_JOBS:-$(nproc)}
testdata=$PWD/tests/data
cxx=${PELMORA_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
start=$SECONDS

# Release optimisation with line tables: fast enough to fuzz, readable reports.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" \
  -DPELMORA_FUZZ=ON -DPELMORA_WERROR=ON -DPELMORA_GUI=OFF -DPELMORA_TESTS=OFF -DPELMORA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all
echo "fuzz targets built after $((SECONDS - start)) s"

targets=("$@")
if [ ${#targets[@]} = 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do
    [ -x "$f" ] && [ -f "$f" ] && targets+=("${f##*/fuzz_}")
  done
fi

# Seeds, made afresh under the build folder; the test pictures stay where
# they are. A target's pictures are in tests/data/FOLDER, FOLDER being its
# name unless listed here.
seeds=$build/fuzz-seeds
rm -rf "$seeds"
declare -A folder=([jpg]=jpeg [tif]=tiff [avif]=heif [heic]=heif
                   [anim_gif]=gif [anim_webp]=webp [anim_png]=png [anim_avif]=heif [anim_jxl]=jxl)
for t in "${targets[@]}"; do
  mkdir -p "$seeds/$t"
  d=$testdata/${folder[$t]:-$t}
  [ -d "$d" ] && find "$d" -type f ! -path '*/expected/*' ! -name '*.md' ! -name '*.csv' -exec cp -t "$seeds/$t" {} +
  # Seeds made for a target alone (fuzz/seeds/make.cpp).
  [ -d fuzz/seeds/$t ] && cp -t "$seeds/$t" fuzz/seeds/$t/*
done
if [ -d "$seeds/usercoef" ]; then
  printf '1\n' >"$seeds/usercoef/one.txt"
  printf '0.5 0.25\t-1e-3\r\n+2.5E+2 .5 5.\n' >"$seeds/usercoef/mixed.txt"
  printf '0.1,0.2,0.3\n' >"$seeds/usercoef/commas.txt"
  printf 'nan inf -inf 0x1p-3 1e999 -1e-999\n' >"$seeds/usercoef/special.txt"
  seq 0 0.001 1.2 >"$seeds/usercoef/many.txt"
fi
if [ -d "$seeds/clipboard" ]; then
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
fi

if [ -d "$seeds/metadata" ]; then
  # One entry: the type byte (0 bmp, 1 jpg, 2 tif, 3 gif, 4 png, 5 webp,
  # 6 avif, 7 heic, 8 jxl, 9 a bare EXIF block), the bytes.
  n=0
  for pair in 0:bmp/good 1:jpeg/valid 2:tiff/valid 3:gif/valid 4:png/valid 5:webp/valid 6:heif/valid 7:heif/valid 8:jxl/valid; do
    kind=${pair%%:*}
    for f in $(find "$testdata/${pair#*:}" -type f -size -8k | sort | sed -n 1,4p); do
      { printf "\\x$(printf %02x "$kind")"; cat "$f"; } >"$seeds/metadata/$((n += 1))"
    done
  done
  for f in "$testdata"/jpeg/valid/exif-orientation_Portrait_6.jpg "$testdata"/webp/valid/exif6.webp \
           "$testdata"/jxl/valid/exif6.jxl "$testdata"/heif/valid/irot1.avif; do
    case $f in *.jpg) kind=1 ;; *.webp) kind=5 ;; *.jxl) kind=8 ;; *) kind=6 ;; esac
    { printf "\\x0$kind"; cat "$f"; } >"$seeds/metadata/exif-$((n += 1))"
  done
  { printf '\x09'; cat "$testdata/made-here/sources/exif6.bin"; } >"$seeds/metadata/exif-block"
fi

# Executions per target in the gate, for about half a minute each on two
# cores; a new target gets the default until it is listed.
declare -A gate_runs=([bmp]=15000 [jpg]=15000 [tif]=2500 [gif]=30000 [png]=100000 [usercoef]=150000 [clipboard]=10000
                      [metadata]=15000
                      [anim_gif]=20000 [anim_webp]=25000 [anim_png]=40000 [anim_avif]=3000 [anim_jxl]=2500)
default_runs=5000

# The gate keeps its own findings and logs, so that it never disturbs those of a long run.
if [ "$mode" = gate ]; then
  findings=$build/fuzz-gate-findings
  logs=$build/fuzz-gate-logs
else
  findings=$build/fuzz-findings
  logs=$build/fuzz-logs
fi
rm -rf "$logs"
mkdir -p "$findings" "$logs"
run_one() {
  local t=$1 runs=$2
  local kept=fuzz/regressions/$t
  mkdir -p "$findings/$t"
  # The largest picture accepted takes about 2 GB; a unit slower than two
  # minutes is a finding, with room for a busy machine twice as slow as any
  # seen (libFuzzer's own slow-unit report, at 10 s, would make the load
  # decide).
  local common=(-rss_limit_mb=3072 -malloc_limit_mb=3072 -timeout=120 -report_slow_units=120 -close_fd_mask=2
                -print_final_stats=1 -artifact_prefix="$findings/$t/")
  if [ "$mode" = gate ]; then
    # Inputs in a fixed order (names sorted, as libFuzzer keeps the order
    # among equal sizes), a fresh corpus, no reloading, and no mutations from
    # compared values, among which are addresses that differ from run to
    # run: the same executions on every machine.
    local corpus=$build/fuzz-gate-corpus/$t
    rm -rf "$corpus"
    mkdir -p "$corpus"
    rm -rf "$findings/$t"
    mkdir -p "$findings/$t"
    local list=$logs/$t.inputs inputs=()
    find "$seeds/$t" "$kept" -type f 2>/dev/null | LC_ALL=C sort | paste -sd, >"$list"
    [ -s "$list" ] && inputs=(-seed_inputs="@$list")
    QT_HASH_SEED=0 "$build/fuzz/fuzz_$t" -seed=1 -runs="$runs" -reload=0 -use_cmp=0 -use_memmem=0 \
      "${inputs[@]}" "${common[@]}" \
      "$corpus" >"$logs/$t.log" 2>&1
  else
    local corpus=$build/fuzz-corpus/$t
    mkdir -p "$corpus"
    local dirs=("$corpus" "$seeds/$t")
    [ -d "$kept" ] && dirs+=("$kept")
    "$build/fuzz/fuzz_$t" -max_total_time="$mode" "${common[@]}" "${dirs[@]}" >"$logs/$t.log" 2>&1
  fi
}
export -f run_one
export build mode seeds findings logs
status=0
for t in "${targets[@]}"; do
  echo "$t ${PELMORA_FUZZ_RUNS:-${gate_runs[$t]:-$default_runs}}"
done | xargs -P "$jobs" -L1 bash -c \
  'run_one "$0" "$1" && echo "fuzz_$0: no finding" || { echo "fuzz_$0: FINDING, see '"$logs"'/$0.log"; exit 1; }' ||
  status=1

echo "target      executions  new-units  coverage  features  seconds"
for t in "${targets[@]}"; do
  log=$logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
  secs=$(sed -n 's/.*Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -n 1)
  printf '%-10s %11s %10s %9s %9s %8s\n' "$t" "${execs:-?}" "${added:-?}" "${cov% *}" "${cov#* }" "${secs:-?}"
done
for t in "${targets[@]}"; do
  if [ -n "$(ls -A "$findings/$t" 2>/dev/null)" ]; then
    echo "== findings of fuzz_$t:"; ls -l "$findings/$t"
    grep -m1 -A25 -E '^==[0-9]+==ERROR|^SUMMARY|deadly signal|ALARM|out-of-memory|runtime error' "$logs/$t.log" || true
    status=1
  fi
done
echo "fuzzing done after $((SECONDS - start)) s"
exit $status
