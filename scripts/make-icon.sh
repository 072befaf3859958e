#!/usr/bin/env bash
# Draws the program's icon (a transmitter face with a thermometer) with ImageMagick.
set -euo pipefail
out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/console/resources/icon.png"}
convert -size 64x64 xc:none \
  -fill '#1f5fa8' -draw 'roundrectangle 2,2 61,61 10,10' \
  -fill '#e9eef5' -draw 'roundrectangle 8,8 55,40 5,5' \
  -fill '#d7261e' -draw 'rectangle 28,14 34,34' -draw 'circle 31,36 31,42' \
  -fill '#e9eef5' -draw 'rectangle 30,16 32,30' \
  -fill white -font DejaVu-Sans-Bold -pointsize 14 -gravity south -annotate +0+5 'TQ70' \
  "$out"
