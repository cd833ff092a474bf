#!/usr/bin/env bash
# Makes the WebP, HEIF/AVIF and JPEG XL test pictures from small PNGs, with
# Debian 12's encoders, and the reference decoders' renderings beside them.
# Run from this folder; the results are kept in the repository, so the tests
# need none of these tools:
#   apt-get install webp libheif-examples libavif-bin libjxl-tools gcc liblcms2-dev
# Versions used: webp 1.2.4, libheif 1.15.1 (x265 3.5, aom 3.6.0), libavif 0.11.1, libjxl 0.7.0.
set -euo pipefail
cd "$(dirname "$0")"
png=../png/valid
src=sources
w=../webp/valid; we=../webp/expected
h=../heif/valid; hi=../heif/invalid; he=../heif/expected
j=../jxl/valid; je=../jxl/expected
mkdir -p $src $w $we $h $hi $he $j $je
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# Sources: PngSuite's 32x32 RGB and RGBA pictures, 8 and 16 bits, without
# their gAMA chunk (which some encoders apply and others ignore); the RGB one
# with EXIF orientation 6 and with an RGB profile of wide primaries (gamma
# 2.2, made with lcms2); 10-bit values widened to 16 bits.
for f in basn2c08 basn6a08 basn2c16; do python3 pngtool.py strip $png/$f.png $src/$f.png; done
cat >"$tmp/prof.c" <<'C'
#include <lcms2.h>
int main(void) {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE prim = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* g = cmsBuildGamma(NULL, 2.2);
    cmsToneCurve* c[3] = {g, g, g};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, c);
    return !cmsSaveProfileToFile(p, "sources/wide.icc");
}
C
gcc "$tmp/prof.c" -o "$tmp/prof" -llcms2 && "$tmp/prof"
python3 pngtool.py exif $src/basn2c08.png 6 $src/exif6.png
python3 pngtool.py exifbin 6 $src/exif6.bin
python3 pngtool.py iccp $src/basn2c08.png $src/wide.icc $src/icc.png
python3 pngtool.py deep10 $src/deep10.png
python3 pngtool.py flat10 596 $src/pq203.png   # PQ code of 203 cd/m²
python3 pngtool.py flat10 767 $src/hlg75.png   # HLG at 75 %

# WebP
cwebp -quiet -lossless $src/basn2c08.png -o $w/lossless.webp
cwebp -quiet -lossless $src/basn6a08.png -o $w/lossless-alpha.webp
cwebp -quiet -q 80 $src/basn2c08.png -o $w/lossy.webp
cwebp -quiet -q 80 -alpha_q 100 $src/basn6a08.png -o $w/lossy-alpha.webp
webpmux -set exif $src/exif6.bin $w/lossless.webp -o $w/exif6.webp >/dev/null
webpmux -set icc $src/wide.icc $w/lossless.webp -o $w/icc.webp >/dev/null
# Two frames, the second the RGBA picture: frame one is the RGB one.
img2webp -lossless $src/basn2c08.png -d 100 $src/basn6a08.png -o $w/animated.webp >/dev/null
for f in lossy lossy-alpha; do dwebp -quiet $w/$f.webp -o $we/$f.png; done

# AVIF (libavif's encoder) and HEIC (libheif's with x265; its lossless mode
# in 1.15 writes no nclx box, so the RGB comes back off by one: none here)
avifenc -l $src/basn2c08.png $h/lossless.avif >/dev/null
avifenc -l $src/basn6a08.png $h/lossless-alpha.avif >/dev/null
avifenc --min 20 --max 20 $src/basn2c08.png $h/lossy.avif >/dev/null
avifenc -l --irot 1 $src/basn2c08.png $h/irot1.avif >/dev/null
avifenc -l --imir 0 $src/basn2c08.png $h/imir0.avif >/dev/null
avifenc -l --irot 3 --imir 1 $src/basn2c08.png $h/irot3-imir1.avif >/dev/null
avifenc -l --cicp 12/13/0 $src/basn2c08.png $h/nclx-p3.avif >/dev/null
avifenc -l --icc $src/wide.icc $src/basn2c08.png $h/icc.avif >/dev/null
avifenc -l -d 10 $src/deep10.png $h/deep10.avif >/dev/null
avifenc -l -d 10 --cicp 9/16/0 $src/pq203.png $h/pq203.avif >/dev/null
avifenc -l -d 10 --cicp 9/18/0 $src/hlg75.png $h/hlg75.avif >/dev/null
heif-enc -q 80 $src/basn2c08.png -o $h/lossy.heic >/dev/null
for f in lossy.avif lossy.heic; do heif-convert $h/$f $he/${f%.*}-${f#*.}.png >/dev/null; done
# Hostile: the primary item names an item that is not there.
python3 - $h/lossy.heic $hi/no-primary.heic <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"pitm") + 8  # version and flags, then the 16-bit item id
data[at:at + 2] = b"\x7f\x7f"
open(sys.argv[2], "wb").write(data)
PY

# JPEG XL
cjxl -d 0 $src/basn2c08.png $j/lossless.jxl 2>/dev/null
cjxl -d 0 $src/basn6a08.png $j/lossless-alpha.jxl 2>/dev/null
cjxl -d 1 $src/basn2c08.png $j/lossy.jxl 2>/dev/null
cjxl -d 0 $src/basn2c16.png $j/deep16.jxl 2>/dev/null
cjxl -d 0 $src/exif6.png $j/exif6.jxl 2>/dev/null
cjxl -d 0 $src/icc.png $j/icc.jxl 2>/dev/null
djxl $j/lossy.jxl $je/lossy.png 2>/dev/null
