#!/usr/bin/env bash
# Sets up the 32-bit x86 build on a 64-bit Debian 12 host, as root; quick when
# everything is there. Usage: scripts/i386-deps.sh BUILD_DIR
#
# The :i386 libraries and their -dev packages are Multi-Arch: same, so they sit
# beside the amd64 ones; qt6-base-dev-tools (moc, rcc, uic) is Multi-Arch:
# foreign and serves both. qt6-image-formats-plugins is neither: the i386 copy
# is unpacked into BUILD_DIR and found through QT_PLUGIN_PATH. Programs run
# under qemu-i386 from qemu-user, taken from bookworm-backports: the release's
# 7.2 refuses the clone flags with which Qt starts processes (QProcess fails
# with "Invalid argument"), 8.0 and later accept them.
set -euo pipefail
build=${1:?usage: i386-deps.sh BUILD_DIR}
export DEBIAN_FRONTEND=noninteractive

pkgs=(g++-multilib
      qt6-base-dev:i386 libturbojpeg0-dev:i386 libgif-dev:i386
      libimagequant-dev:i386 libgtest-dev:i386 zlib1g-dev:i386
      libjpeg62-turbo-dev:i386 libpng-dev:i386 libtiff-dev:i386 liblcms2-dev:i386
      libexif-dev:i386 libwebp-dev:i386 libheif-dev:i386 libjxl-dev:i386 libavif-dev:i386
      # what the unpacked image format plugins load
      libtiff6:i386 libwebp7:i386 libwebpdemux2:i386 libwebpmux3:i386 libmng1:i386)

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
  echo "Adding bookworm-backports to the package sources"
  echo 'deb http://deb.debian.org/debian bookworm-backports main' \
    > /etc/apt/sources.list.d/bookworm-backports.list
  need_update=1
fi
[ $need_update = 0 ] || update

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  update
  # The :i386 libraries must have the same versions as their amd64 twins, so
  # this may also upgrade amd64 packages to the current point release.
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

qemu=$(dpkg-query -W -f='${Status} ${Version}' qemu-user 2>/dev/null || true)
if [[ "$qemu" != "install ok installed "* ]] || dpkg --compare-versions "${qemu##* }" lt 1:8; then
  echo "Installing qemu-user from bookworm-backports"
  update
  apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user >/dev/null
fi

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
