#!/usr/bin/env bash
# Builds the Debian package (dpkg-buildpackage -b) from a copy of the source
# tree, so that neither the build folders of the tree nor the folder above it
# are touched; installs the build dependencies first. The package, its debug
# symbols, the .changes/.buildinfo and the source package land in OUT
# (default build/deb).
# Usage: scripts/deb.sh [OUT]
# Environment: PELMORA_DEB_LOG a file for the build's output (default: the terminal).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/deb}")

export DEBIAN_FRONTEND=noninteractive
if ! command -v dpkg-buildpackage >/dev/null || ! command -v dh >/dev/null; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends dpkg-dev debhelper >/dev/null
fi
if ! dpkg-checkbuilddeps 2>/dev/null; then
  apt-get update -qq
  apt-get build-dep -y -qq ./ >/dev/null
fi

upstream=$(dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')
src=$out/pelmora-amber-$upstream
rm -rf "$src" "$out"/pelmora-amber_* "$out"/pelmora-amber-dbgsym_*
mkdir -p "$src"
# The files of the project as they are now (committed or not), without any
# build output; outside a git checkout, everything but the build folders.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude='./obj-*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi

# The source package too (orig tarball and .dsc), which lintian reads for
# debian/copyright; made before the build adds its output to the copy.
(cd "$out" && XZ_OPT=-T0 tar --exclude="pelmora-amber-$upstream/debian" \
   -cJf "pelmora-amber_$upstream.orig.tar.xz" "pelmora-amber-$upstream" &&
 dpkg-source -b "pelmora-amber-$upstream" >/dev/null)

# ccache speeds up repeated package builds where it is installed; the copy
# keeps the same path, so the compiler options stay the same between runs.
# debhelper gives the build a home folder of its own: name the cache itself.
if command -v ccache >/dev/null && [ -d /usr/lib/ccache ]; then
  export PATH=/usr/lib/ccache:$PATH CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
fi
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
if [ -n "${PELMORA_DEB_LOG:-}" ]; then
  (cd "$src" && dpkg-buildpackage -b -us -uc) >"$PELMORA_DEB_LOG" 2>&1 ||
    { tail -n 40 "$PELMORA_DEB_LOG"; echo "package build failed; full output in $PELMORA_DEB_LOG"; exit 1; }
else
  (cd "$src" && dpkg-buildpackage -b -us -uc)
fi
rm -rf "$src"
ls "$out"/*.deb
