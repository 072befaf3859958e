#!/usr/bin/env bash
# Draws the splash picture (800 x 641): the TQ70 eight-channel transmitter on its DIN
# rail, and writes it as a progressive JPEG to console/splash/splash.jpg.
# Needs ImageMagick 6 (convert), DejaVu fonts and AR PL UMing (fonts-arphic-uming).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/console/splash/splash.jpg}

sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
song=/usr/share/fonts/truetype/arphic/uming.ttc

# Module body: x 230..570, y 80..580. Terminal blocks on top and bottom, eight screws each.
screws=""
leds=""
for i in 0 1 2 3 4 5 6 7; do
  x=$((254 + i * 42))
  screws+=" fill '#c9ced4' stroke '#6b737c' stroke-width 2 circle $x,112 $((x + 13)),112"
  screws+=" stroke '#4a5057' stroke-width 3 line $((x - 8)),112 $((x + 8)),112"
  screws+=" fill '#c9ced4' stroke '#6b737c' stroke-width 2 circle $x,548 $((x + 13)),548"
  screws+=" stroke '#4a5057' stroke-width 3 line $((x - 8)),548 $((x + 8)),548"
  leds+=" fill '#1f7a3a' stroke none circle $x,456 $((x + 9)),456"
  leds+=" fill '#52e07a' circle $x,456 $((x + 6)),456"
  leds+=" fill '#d8ffe3' circle $((x - 2)),454 $((x + 1)),454"
done

labels=()
for i in 1 2 3 4 5 6 7 8; do
  x=$((254 + (i - 1) * 42 - 14))
  labels+=(-annotate "+$x+486" "CH$i")
done

convert -size 800x641 gradient:'#dfe9f3'-'#f8fbfd' \
  -fill '#c3d3e2' -draw "rectangle 0,560 800,641" \
  -fill '#aab4bf' -stroke '#7d8791' -strokewidth 2 -draw "rectangle -5,300 805,350" \
  -fill '#cfd6dd' -stroke none -draw "rectangle -5,306 805,316" \
  -fill '#8e98a2' -draw "rectangle -5,340 805,346" \
  -fill '#00000030' -draw "roundrectangle 240,92 584,596 18,18" \
  -fill '#eef0f2' -stroke '#9aa3ab' -strokewidth 2 -draw "roundrectangle 230,80 570,580 16,16" \
  -fill '#2f8f57' -stroke '#1f6b40' -strokewidth 2 -draw "roundrectangle 236,88 564,138 8,8" \
  -fill '#2f8f57' -draw "roundrectangle 236,522 564,572 8,8" \
  -draw "$screws" \
  -fill '#1d3557' -stroke none -draw "roundrectangle 258,168 542,300 10,10" \
  -fill '#e63946' -draw "rectangle 258,284 542,292" \
  -fill white -font "$bold" -pointsize 64 -annotate +322+248 'TQ70' \
  -fill '#a8dadc' -font "$sans" -pointsize 13 -annotate +300+276 '8-CH THERMOCOUPLE TRANSMITTER' \
  -fill '#dfe3e8' -stroke '#b5bcc4' -strokewidth 1 -draw "roundrectangle 258,362 542,420 8,8" \
  -fill '#33414f' -stroke none -font "$sans" -pointsize 13 \
  -annotate +272+384 'K  J  R  S  T  E  B  N' -annotate +272+406 'Modbus RTU   RS-485   24 V DC' \
  -fill '#e3e6e9' -draw "roundrectangle 240,436 560,500 8,8" \
  -draw "$leds" \
  -fill '#33414f' -font "$sans" -pointsize 11 "${labels[@]}" \
  -fill '#e0a800' -draw "circle 532,406 538,406" -fill '#f25c54' -draw "circle 532,386 538,386" \
  -fill '#1d3557' -font "$song" -pointsize 34 -annotate +28+62 'TQ70 温度变送模块' \
  -fill '#457b9d' -font "$sans" -pointsize 15 -annotate +30+96 '8-channel thermocouple' \
  -annotate +30+116 'temperature transmitter' \
  -fill '#1d3557' -font "$bold" -pointsize 22 -annotate +650+620 'Velmora' \
  -strip -sampling-factor 4:2:0 -quality 88 -interlace JPEG "$out"

echo "wrote $out"
