#!/usr/bin/env bash
# Redraws the logo (186 x 54) and the application icon (256 x 256) in resources/.
# The committed PNGs are the ones the build embeds; run this only to change them.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
bold=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf
convert=/usr/bin/convert

"$convert" -size 186x54 xc:none -fill '#1a1a1a' \
    -draw "polygon 4,8 19,8 19,46 4,46" \
    -draw "polygon 23,8 41,8 28,27 41,46 23,46 23,27" \
    -font "$bold" -pointsize 38 -annotate +50+41 'Kavrin' \
    -define png:exclude-chunks=date,time PNG32:"$here/resources/kavrinLogo.png"

"$convert" -size 256x256 xc:none -fill '#2b2b2b' -draw "roundrectangle 8,8 247,247 40,40" \
    -fill '#d0d0d0' -draw "polygon 64,56 104,56 104,200 64,200" \
    -draw "polygon 116,56 172,56 128,128 172,200 116,200 116,128" \
    -fill '#e8a33d' -draw "rectangle 184,176 208,200" \
    -define png:exclude-chunks=date,time PNG32:"$here/resources/kavrinIcon.png"
