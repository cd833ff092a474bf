#!/usr/bin/env bash
# The 32-bit and the 64-bit renderer must write the same bytes for the same
# view: every method of the three passes, brightness on, ratios from 15 % to
# 10000 %, offsets inside and outside the picture, the five input formats, and
# the view saved in each of the five formats (the GIF one small: the palette
# search is slow under the emulator).
# Usage: render_identity.sh RENDER64 RENDER32 EMULATOR TESTDATA WORKDIR
set -uo pipefail
r64=$1 r32=$2 emu=$3 data=$4 work=$5

[ -x "$r64" ] || { echo "no 64-bit renderer at '$r64': build the release build first"; exit 1; }
# Make sure the two really are of the two bitnesses (ELF class byte: 1 = 32, 2 = 64).
elf_class() { od -An -tu1 -j4 -N1 "$1" | tr -d ' '; }
[ "$(elf_class "$r64")" = 2 ] || { echo "$r64 is not a 64-bit program"; exit 1; }
[ "$(elf_class "$r32")" = 1 ] || { echo "$r32 is not a 32-bit program"; exit 1; }

rm -rf "$work" && mkdir -p "$work"
# A user kernel with weights that are not round numbers (a cubic of a = -0.5
# sampled every 0.01 pixel), read by both builds from the same file.
awk 'BEGIN { for (k = 0; k <= 300; k++) { x = k / 100
  if (x < 1) w = 1.5*x*x*x - 2.5*x*x + 1; else if (x < 2) w = -0.5*x*x*x + 2.5*x*x - 4*x + 2; else w = 0
  printf "%.9f%s", w, (k % 10 == 9 ? "\n" : " ") } }' > "$work/user.txt"

jpg=$data/jpeg/valid/testorig.jpg          # 227x149 photo
tif=$data/tiff/valid/flower-rgb-contig-08.tif  # 73x43
gif=$data/gif/valid/static_transparent.gif # 100x100
png=$data/png/valid/basn2c08.png           # 32x32
bmp=$data/bmp/good/pal8.bmp                # 127x64

# picture ratio offset view brightness edge zoom smoothing edge-filter saved-as
# ("-": the default)
cases=(
  "jpg 100   -          -       -    -    -        -       -      bmp"
  "jpg 37    0,0        -       0.3  1    nearest  none    none   bmp"
  "jpg 220   -10,5      200x150 -2.7 1    bilinear box3    cross3 bmp"
  "jpg 1000  -150,-100  160x120 0.3  2.5  bicubic4 box5    cross5 bmp"
  "jpg 220   5000,5000  160x120 0.3  1    spline16 gauss3  all3   bmp"
  "jpg 15    0,0        -       -2.7 1    lanczos3 median3 diag3  bmp"
  "tif 220   3,-2       -       -2.7 -1.5 bicubic6 gauss3  diag3  bmp"
  "tif 1000  -20,-10    200x150 0    20   lanczos3 gauss5  diag5  bmp"
  "tif 10000 -36,-21    120x90  0.3  1    spline36 box5    diag5  bmp"
  "gif 37    0,0        -       0.3  1    spline16 median3 all3   bmp"
  "gif 100   40,-30     160x120 -2.7 1    spline36 median5 all5   bmp"
  "png 1000  0,0        200x200 0.3  3    user     gauss3  alls5  bmp"
  "png 220   -5,-5      -       0.3  0    user     none    all3   bmp"
  "bmp 100   -60,-20    200x100 -2.7 1    最近傍補間(1x1) 移動平均フィルタ(3x3) 縦横(3x3) bmp"
  "bmp 37    -          -       0.3  1    ランツォシュ補間(6x6) メディアンフィルタ(5x5) 全方向S(5x5) bmp"
  "bmp 100   7,3        -       -0.1 -3   ユーザー定義補間(6x6) ガウシアンフィルタ(5x5) エッジ強調なし bmp"
  "jpg 220   -          -       0.3  1    -        -       -      png"
  "tif 220   -          -       -2.7 1    -        -       -      tif"
  "gif 220   -          -       -    -    -        -       -      jpg"
  "png 220   -          -       0.3  2    -        -       -      gif"
)

n=0 same=0
for c in "${cases[@]}"; do
  read -r pic ratio offset view bright edge zoom smooth edgef ext <<<"$c"
  args=(--ratio "$ratio")
  [ "$offset" = - ] || args+=(--offset "$offset")
  [ "$view" = - ] || args+=(--view "$view")
  [ "$bright" = - ] || args+=(--brightness "$bright")
  [ "$edge" = - ] || args+=(--edge "$edge")
  [ "$zoom" = - ] || args+=(--zoom "$zoom")
  [ "$smooth" = - ] || args+=(--smoothing "$smooth")
  [ "$edgef" = - ] || args+=(--edge-filter "$edgef")
  case $zoom in user|ユーザー定義補間*) args+=(--user-coef "$work/user.txt") ;; esac
  n=$((n + 1))
  in=${!pic}
  out64=$work/$n.64.$ext out32=$work/$n.32.$ext
  if ! "$r64" "${args[@]}" "$in" "$out64" >"$work/$n.64.log" 2>&1; then
    echo "case $n ($c): 64-bit renderer failed: $(cat "$work/$n.64.log")"; continue
  fi
  if ! $emu "$r32" "${args[@]}" "$in" "$out32" >"$work/$n.32.log" 2>&1; then
    echo "case $n ($c): 32-bit renderer failed: $(cat "$work/$n.32.log")"; continue
  fi
  if cmp -s "$out64" "$out32"; then
    same=$((same + 1))
  else
    echo "case $n ($c): views differ in $(cmp -l "$out64" "$out32" | wc -l) bytes"
  fi
done
echo "identical views: $same passed, $((n - same)) failed"
[ "$same" = "$n" ]
