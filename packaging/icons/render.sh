#!/usr/bin/env bash
# Renders the PNG icons from korvat.svg. The PNGs are committed, so only run this after
# changing the drawing (needs rsvg-convert from librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for size in 48 256; do
    mkdir -p "$here/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" "$here/korvat.svg" \
        --output "$here/${size}x${size}/korvat.png"
done
