#!/usr/bin/env bash
# The Debian package: builds it (scripts/deb.sh, into build/deb), runs lintian
# (no errors allowed), installs it on this machine with dpkg, checks the
# programs and files under /usr, then removes and purges it and checks that
# nothing of it is left.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/deb
mkdir -p build
start=$SECONDS
PELMORA_DEB_LOG=build/deb.log bash scripts/deb.sh "$out" >/dev/null
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb=$out/pelmora-amber_${version}_$arch.deb
[ -f "$deb" ] || { echo "no $deb after the package build"; exit 1; }
echo "package built in $((SECONDS - start)) s: $deb"

. tests/support/check.sh

# Root is what installs packages here; lintian only mentions it.
tags=$(lintian --pedantic "$out/pelmora-amber_${version}_$arch.changes" "$out/pelmora-amber_$version.dsc" 2>&1 |
       grep -v 'running with root privileges' || true)
[ -z "$tags" ] || echo "$tags"
check "lintian reports no error" test "$(grep -c '^E:' <<<"$tags")" = 0

# An installed copy belongs to the user: leave it alone.
if dpkg-query -W -f='${Status}' pelmora-amber 2>/dev/null | grep -q 'installed'; then
  echo "SKIPPED install and removal: pelmora-amber is already installed on this machine"
  echo "deb: $passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
fi

# Every path the package holds, and which of them exist before it comes.
mapfile -t paths < <(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^\.\?$')
before=()
for p in "${paths[@]}"; do [ -e "$p" ] && before+=("$p"); done

remove() { dpkg --purge pelmora-amber >/dev/null 2>&1 || true; }
trap remove EXIT
check "dpkg -i installs the package" dpkg -i "$deb"

check "everything under /usr" test -z "$(dpkg -L pelmora-amber | grep -v -e '^/usr\(/\|$\)' -e '^/\.$')"
for prog in pelmora-amber pelmora-render; do
  check "/usr/bin/$prog installed" test -x /usr/bin/$prog
  check "$prog finds every library" test -z "$(ldd /usr/bin/$prog | grep 'not found')"
done
help=$(/usr/bin/pelmora-render --help 2>&1) && rc=0 || rc=$?
check "pelmora-render --help succeeds" test "$rc" = 0
check "pelmora-render --help shows the usage" grep -q '^Usage: pelmora-render' <<<"$help"

id=io.github.pelmora.PelmoraAmber
check "desktop entry" desktop-file-validate /usr/share/applications/$id.desktop
check "metainfo" appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml
check "metainfo release is the package's version" \
  grep -q "<release version=\"${version%-*}\"" /usr/share/metainfo/$id.metainfo.xml
for s in 16x16 32x32 48x48 64x64 128x128 256x256; do
  check "$s icon" test -f /usr/share/icons/hicolor/$s/apps/$id.png
done
check "scalable icon" test -f /usr/share/icons/hicolor/scalable/apps/$id.svg
check "copyright" test -f /usr/share/doc/pelmora-amber/copyright
for page in pelmora-amber pelmora-render; do
  check "manual page of $page" test -f /usr/share/man/man1/$page.1.gz
done

# The packaged renderer shows the same pixels as the release build's.
work=$(mktemp -d)
trap 'remove; rm -rf "$work"' EXIT
release=${PELMORA_BUILD_RELEASE:-build/release}/tools/pelmora-render
views=("png/valid/basn2c08.png --ratio 150"
       "jpeg/valid/testorig.jpg --ratio 220 --offset -30,12 --brightness 0.3 --edge 2"
       "tiff/valid/flower-rgb-contig-08.tif --ratio 730 --zoom lanczos3 --smoothing median3")
n=0
for v in "${views[@]}"; do
  read -r picture options <<<"$v"
  n=$((n + 1))
  # shellcheck disable=SC2086 # the options are words
  check "packaged renderer renders $picture" \
    /usr/bin/pelmora-render $options "tests/data/$picture" "$work/deb$n.bmp"
  if [ -x "$release" ]; then
    # shellcheck disable=SC2086
    "$release" $options "tests/data/$picture" "$work/rel$n.bmp"
    check "same view of $picture as the release build" cmp "$work/deb$n.bmp" "$work/rel$n.bmp"
  fi
done

check "dpkg -r removes the package" dpkg -r pelmora-amber
check "dpkg --purge forgets it" dpkg --purge pelmora-amber
check "no package record left" test -z "$(dpkg-query -W pelmora-amber 2>/dev/null)"
check "no dpkg bookkeeping left" test -z "$(ls /var/lib/dpkg/info/pelmora-amber[.:]* 2>/dev/null)"
left=()
for p in "${paths[@]}"; do
  [ -e "$p" ] || continue
  printf '%s\n' "${before[@]}" | grep -qxF "$p" || left+=("$p")
done
check "nothing of the package left" test ${#left[@]} = 0
[ ${#left[@]} = 0 ] || printf '  left: %s\n' "${left[@]}"

echo "deb: $passed passed, $failed failed ($((SECONDS - start)) s)"
[ "$failed" = 0 ]
