#!/usr/bin/env bash
# One redraw of a 1720x880 view of a 4000x3000 picture (spline 4x4 zoom, 3x3
# binomial smoothing, 3x3 sharpening with edge 1, brightness 0.3), measured in
# one run on the same generated picture:
#   ours       ImgDisp, the whole display pass as the time label measures it
#   reference  the per-pixel passes (the straightforward kernels)
#   vips       libvips in process, memory to memory: crop, cubic resize, two
#              3x3 convolutions (bench/vips_redraw.cpp)
#   magick     ImageMagick: crop, -filter Catrom -resize, two -morphology
#              Convolve (a process per run, reading its own memory-mapped
#              cache format)
# Ours and libvips take turns, a few redraws each, so that both meet the same
# load on a shared machine. Prints the median of each and the ratios to ours,
# then the peak memory of opening a 4000x3000 JPEG up to its first display.
#
# Environment: PELMORA_BUILD (build folder, default build/release), ROUNDS
# (turns of 3 redraws each, default 5), RATIOS (default "50 100 220 1000").
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PELMORA_BUILD:-build/release}
rounds=${ROUNDS:-5}
ratios=${RATIOS:-"50 100 220 1000"}

# ImageMagick itself: a `convert` earlier on PATH may be something else.
magick_command() {
  local c
  for c in magick convert-im6.q16 convert; do
    if command -v "$c" >/dev/null && "$c" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
      echo "$c"
      return
    fi
  done
}
need=()
[ -n "$(magick_command)" ] || need+=(imagemagick)
pkg-config --exists vips-cpp 2>/dev/null || need+=(libvips-dev)
command -v bc >/dev/null || need+=(bc)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

magick=$(magick_command)
[ -n "$magick" ] || { echo "ImageMagick not found" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_BENCH=ON >/dev/null
for target in pelmora_bench pelmora_vips_bench; do
  cmake --build "$build" -j"$(nproc)" --target "$target" >/dev/null
done
bench="$build/bench/pelmora_bench"
vips="$build/bench/pelmora_vips_bench"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-ppm "$tmp/picture.ppm"
"$magick" "$tmp/picture.ppm" "$tmp/picture.mpc"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Milliseconds of each single redraw of a Google Benchmark run.
gbench_runs() {
  "$bench" --benchmark_filter="$1" --benchmark_repetitions="$2" --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /^"BM_.*real_time"$/ { print $3 }'
}

magick_runs() {
  local r=$1 cw ch
  cw=$(( (1720 * 100 + r - 1) / r )); [ "$cw" -gt 4000 ] && cw=4000
  ch=$(( (880 * 100 + r - 1) / r )); [ "$ch" -gt 3000 ] && ch=3000
  for _ in $(seq "$2"); do
    local t0 t1
    t0=$(date +%s%N)
    "$magick" "$tmp/picture.mpc" -crop "${cw}x${ch}+0+0" +repage -filter Catrom -resize '1720x880!' \
      -morphology Convolve '3x3: 0.0625,0.125,0.0625 0.125,0.25,0.125 0.0625,0.125,0.0625' \
      -morphology Convolve '3x3: -0.111111111,-0.111111111,-0.111111111 -0.111111111,1.888888889,-0.111111111 -0.111111111,-0.111111111,-0.111111111' \
      null:
    t1=$(date +%s%N)
    echo "scale=3; ($t1 - $t0) / 1000000" | bc
  done
}

"$bench" --benchmark_filter=none 2>/dev/null | head -1
printf '%-6s %10s %12s %10s %10s %12s %9s %10s\n' ratio ours_ms reference_ms vips_ms magick_ms ref/ours vips/ours magick/ours
for r in $ratios; do
  : >"$tmp/ours"
  : >"$tmp/vips"
  for _ in $(seq "$rounds"); do
    gbench_runs "BM_ImgDisp/$r/3/" 3 >>"$tmp/ours"
    "$vips" 3 "$r" | awk '{ print $3 }' >>"$tmp/vips"
  done
  ours=$(median <"$tmp/ours")
  vp=$(median <"$tmp/vips")
  ref=$(gbench_runs "BM_Reference/$r/3/" 1 | median)
  mg=$(magick_runs "$r" 5 | median)
  awk -v r="$r" -v o="$ours" -v f="$ref" -v v="$vp" -v m="$mg" \
    'BEGIN { printf "%-6s %10.2f %12.1f %10.2f %10.1f %11.1fx %8.1fx %9.1fx\n", r, o, f, v, m, f / o, v / o, m / o }'
done

"$bench" --write-jpeg "$tmp/picture.jpg"
"$bench" --open-peak "$tmp/picture.jpg"
