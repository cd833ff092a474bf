#!/usr/bin/env bash
# Installs the Debian packages a step needs; quiet and quick when they are there.
# Usage: scripts/deps.sh run|test
set -euo pipefail
what=${1:-test}

pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-image-formats-plugins libgl-dev
      libturbojpeg0-dev libgif-dev libimagequant-dev fonts-vlgothic
      libjpeg62-turbo-dev libpng-dev libtiff-dev liblcms2-dev libexif-dev
      libwebp-dev libheif-dev libjxl-dev libavif-dev zlib1g-dev
      qt6-translations-l10n)
if [ "$what" = test ]; then
  pkgs+=(libgtest-dev libbenchmark-dev xvfb xauth)
  [ -n "${PELMORA_EXTRA_PKGS:-}" ] && pkgs+=($PELMORA_EXTRA_PKGS)
  [ -f scripts/deps-test.txt ] && pkgs+=($(grep -v '^#' scripts/deps-test.txt))
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The messages are tested under a Japanese locale too.
if [ "$what" = test ] && ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  locale-gen >/dev/null
fi
