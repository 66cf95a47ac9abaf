#!/bin/sh
# Renders the icon's SVG master to the PNG sizes the desktop's icon theme asks for. The
# PNGs are committed; run this again after changing zemserver.svg:
#   data/icons/render.sh            (needs rsvg-convert, from librsvg2-bin)
set -eu
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "zemserver-$size.png" zemserver.svg
done
