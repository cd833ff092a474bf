#!/usr/bin/env bash
# Sets up the 32-bit x86 build on a 64-bit Debian 12 host, as root; quick when
# everything is there. Usage: scripts/i386-deps.sh BUILD_DIR [--download-only]
# --download-only: set up the package sources and fetch what is missing into
# apt's cache, installing nothing (the test command runs this beside a build,
# which must not see its libraries change under it).
#
# The :i386 libraries and their -dev packages are Multi-Arch: same, so they sit
# beside the amd64 ones; qt6-base-dev-tools (moc, rcc, uic) is Multi-Arch:
# foreign and serves both. qt6-image-formats-plugins is neither: the i386 copy
# is unpacked into BUILD_DIR and found through QT_PLUGIN_PATH. Programs run
# under qemu-i386 from qemu-user, taken from bookworm-backports (from the
# Debian mirror the machine already uses): the release's
# 7.2 refuses the clone flags with which Qt starts processes (QProcess fails
# with "Invalid argument"), 8.0 and later accept them.
set -euo pipefail
build=${1:?usage: i386-deps.sh BUILD_DIR [--download-only]}
download=()
[ "${2:-}" = --download-only ] && download=(--download-only)
export DEBIAN_FRONTEND=noninteractive

pkgs=(g++-multilib
      qt6-base-dev:i386 libturbojpeg0-dev:i386 libgif-dev:i386
      libimagequant-dev:i386 libgtest-dev:i386 zlib1g-dev:i386
      libjpeg62-turbo-dev:i386 libpng-dev:i386 libtiff-dev:i386 liblcms2-dev:i386
      libexif-dev:i386 libwebp-dev:i386 libheif-dev:i386 libjxl-dev:i386 libavif-dev:i386
      # what the unpacked image format plugins load
      libtiff6:i386 libwebp7:i386 libwebpdemux2:i386 libwebpmux3:i386 libmng1:i386)

# The URI of the Debian source this machine already uses for bookworm, in
# the one-line form (sources.list) or the deb822 form (*.sources).
debian_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while (i <= NF && $i !~ /\]$/) i++; if ($2 ~ /^\[/) i++;
                       if ($(i + 1) == "bookworm") { print $i; exit } }' "$f"
  done | head -n1 | grep . && return
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         { uri = ""; deb = 0; suite = 0; off = 0
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^#/) continue
             split($i, kv, ":[ \t]*")
             if (kv[1] == "Types" && $i ~ /(^|[ \t:])deb([ \t]|$)/) deb = 1
             if (kv[1] == "URIs") { sub(/^URIs:[ \t]*/, "", $i); split($i, u, /[ \t]+/); uri = u[1] }
             if (kv[1] == "Suites" && $i ~ /[ \t:]bookworm([ \t]|$)/) suite = 1
             if (kv[1] == "Enabled" && $i ~ /no/) off = 1
           }
           if (deb && suite && !off && uri != "") { print uri; exit } }' "$f"
  done | head -n1
}

updated=0
update() { [ $updated = 1 ] || { apt-get update -qq; updated=1; }; }

# New package sources first, so that one update reads them all.
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture"
  dpkg --add-architecture i386
  need_update=1
fi
if ! grep -rqs '^[^#]*bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || { echo "no Debian package source for bookworm to take the mirror from"; exit 1; }
  echo "Adding bookworm-backports from $mirror to the package sources"
  echo "deb $mirror bookworm-backports main" > /etc/apt/sources.list.d/bookworm-backports.list
  need_update=1
fi
[ $need_update = 0 ] || update

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing${download:+ (download only)}: ${missing[*]}"
  update
  # The :i386 libraries must have the same versions as their amd64 twins, so
  # this may also upgrade amd64 packages to the current point release.
  apt-get install -y -qq --no-install-recommends "${download[@]}" "${missing[@]}" >/dev/null
fi

qemu=$(dpkg-query -W -f='${Status} ${Version}' qemu-user 2>/dev/null || true)
if [[ "$qemu" != "install ok installed "* ]] || dpkg --compare-versions "${qemu##* }" lt 1:8; then
  echo "Installing qemu-user from bookworm-backports"
  update
  apt-get install -y -qq --no-install-recommends "${download[@]}" -t bookworm-backports qemu-user >/dev/null
fi
[ ${#download[@]} = 0 ] || exit 0

plugins="$build/qt6-plugins-i386"
if [ ! -e "$plugins/usr/lib/i386-linux-gnu/qt6/plugins/imageformats/libqtiff.so" ]; then
  echo "Unpacking qt6-image-formats-plugins:i386 into $plugins"
  mkdir -p "$build"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  chmod 755 "$tmp"  # apt's download user needs to write here
  if ! (cd "$tmp" && apt-get download -qq qt6-image-formats-plugins:i386 >/dev/null 2>&1); then
    update
    (cd "$tmp" && apt-get download -qq qt6-image-formats-plugins:i386 >/dev/null)
  fi
  rm -rf "$plugins"
  dpkg-deb -x "$tmp"/qt6-image-formats-plugins_*_i386.deb "$plugins"
fi
