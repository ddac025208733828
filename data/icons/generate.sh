#!/usr/bin/env bash
# Draws the application icon at 32, 128 and 256 pixels with ImageMagick:
# a deep-blue rounded tile holding a white page with a folded corner and
# three lines of text, the same design as the program's window icon.
# The PNGs are committed; run this only to change the design.
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 128 256; do
  s=$(awk "BEGIN { print $size / 32 }")
  p() { awk "BEGIN { printf \"%.2f\", $1 * $s }"; }
  /usr/bin/convert -size "${size}x${size}" xc:none \
    -fill '#234a7d' -draw "roundrectangle $(p 1),$(p 1) $(p 31),$(p 31) $(p 6),$(p 6)" \
    -fill '#fbfbf7' -draw "polygon $(p 8),$(p 5) $(p 18),$(p 5) $(p 24),$(p 11) $(p 24),$(p 27) $(p 8),$(p 27)" \
    -fill '#c9d6e8' -draw "polygon $(p 18),$(p 5) $(p 18),$(p 11) $(p 24),$(p 11)" \
    -fill '#7f95b3' \
    -draw "rectangle $(p 11),$(p 15) $(p 21),$(p 16)" \
    -draw "rectangle $(p 11),$(p 19) $(p 21),$(p 20)" \
    -draw "rectangle $(p 11),$(p 23) $(p 17),$(p 24)" \
    -strip "PNG32:org.pagewren.Pagewren-${size}.png"
done
