#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, checks what landed where and
# validates it as desktops and software centres read it, then uninstalls it
# through the install manifest. Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: check_install.sh BUILD_DIR}")
src=$(realpath "$(dirname "$0")/../..")
id=io.github.pelmora.PelmoraAmber
testdata="$src/tests/data"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
. "$src/tests/support/check.sh"

cmake --install "$build" --prefix "$prefix" >/dev/null

# Each program the build made is installed, and runs from its new place.
for prog in app/pelmora-amber tools/pelmora-render; do
  [ -x "$build/$prog" ] && check "bin/${prog#*/} installed" test -x "$prefix/bin/${prog#*/}"
done
if [ -x "$prefix/bin/pelmora-render" ]; then
  check "installed renderer renders" \
    "$prefix/bin/pelmora-render" --ratio 150 "$testdata/png/valid/basn2c08.png" "$prefix/view.bmp"
  rm -f "$prefix/view.bmp"
fi

for page in pelmora-amber pelmora-render; do
  check "manual page of $page" grep -q "^\.TH" "$prefix/share/man/man1/$page.1"
done

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
check "desktop file installed" test -f "$desktop"
check "metainfo installed" test -f "$metainfo"
check "desktop file valid" desktop-file-validate "$desktop"
check "metainfo valid" appstreamcli validate --no-net "$metainfo"

# The pieces name each other: the entry's icon and program, the metainfo's entry.
key() { sed -n "s/^$1=//p" "$desktop"; }
check "Icon= is the application id" test "$(key Icon)" = "$id"
check "Exec= names an installed program" test -x "$prefix/bin/$(key Exec | cut -d' ' -f1)"
check "Categories" test "$(key Categories)" = "Graphics;Viewer;"
for k in 'Name' 'Name\[ja\]' 'Comment' 'Comment\[ja\]'; do
  check "$k present" test -n "$(key "$k")"
done
# The entry passes one file and claims the picture types, the ones the metainfo
# provides; the desktop database then lists the program for each of them.
check "Exec= takes one file" test "$(key Exec)" = "pelmora-amber %f"
types="image/bmp image/jpeg image/tiff image/gif image/png image/webp image/avif image/heic image/heif image/jxl"
check "MimeType" test "$(key MimeType)" = "$(printf '%s;' $types)"
provided=$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | tr '\n' ' ')
check "metainfo provides the entry's types" test "$provided" = "$types "
check "desktop database builds" update-desktop-database "$prefix/share/applications"
for t in $types; do
  check "$t handled" grep -qx "$t=$id.desktop;" "$prefix/share/applications/mimeinfo.cache"
done
rm -f "$prefix/share/applications/mimeinfo.cache"  # not installed, so not in the manifest
check "metainfo launches the desktop file" \
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
check "metainfo licence" grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo"

# An icon in every hicolor size, each PNG really of its folder's size.
png_size() {  # width x height from the PNG header
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  echo "${w}x${h}"
}
for s in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png"
  check "${s}px icon installed" test -f "$icon"
  [ -f "$icon" ] && check "${s}px icon is ${s}x${s}" test "$(png_size "$icon")" = "${s}x${s}"
done
check "scalable icon installed" grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg"

# Uninstalling by the manifest leaves no file behind.
xargs rm -f < "$build/install_manifest.txt"
check "uninstall removes every file" test -z "$(find "$prefix" -type f)"

echo "install: $passed passed, $failed failed"
[ "$failed" = 0 ]
