#!/usr/bin/env bash
# Renders the PNG icons from icons/tavrino.svg; run it after changing the drawing and commit
# what it writes. Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
#   icons/tavrino-32.png        the 32 x 32 picture in the 16 classic colours (window, About box)
#   icons/hicolor/tavrino-N.png the desktop theme's sizes, in full colour
set -euo pipefail
cd "$(dirname "$0")/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The 16 colours of the classic VGA palette.
palette=(000000 800000 008000 808000 000080 800080 008080 c0c0c0
         808080 ff0000 00ff00 ffff00 0000ff ff00ff 00ffff ffffff)
swatches=()
for colour in "${palette[@]}"; do swatches+=("xc:#$colour"); done
convert -size 1x1 "${swatches[@]}" +append "$work/palette.png"

# Each pixel takes the nearest of the 16 colours, without dithering; the edge of the case is
# either drawn or transparent, as an icon's mask is. (-remap drops the alpha channel, so the
# mask is cut from the full picture and put back after.)
rsvg-convert -w 32 -h 32 tavrino.svg -o "$work/full-32.png"
convert "$work/full-32.png" -background black -alpha remove -dither None -remap "$work/palette.png" \
  \( "$work/full-32.png" -alpha extract -threshold 50% \) -alpha off -compose CopyOpacity -composite \
  -strip PNG8:tavrino-32.png

mkdir -p hicolor
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tavrino.svg -o "$work/full.png"
  convert "$work/full.png" -strip PNG32:"hicolor/tavrino-$size.png"
done
