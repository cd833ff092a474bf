#!/usr/bin/env bash
# Renders the committed PNG icons from the scalable one. A maintainer's tool,
# not part of the build: needs rsvg-convert (package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/hicolor"
id=io.github.pelmora.PelmoraAmber
for s in 16 32 48 64 128 256; do
  mkdir -p "${s}x${s}/apps"
  rsvg-convert -w "$s" -h "$s" "scalable/apps/$id.svg" -o "${s}x${s}/apps/$id.png"
done
