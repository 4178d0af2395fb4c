#!/bin/sh
# Takes doc/screenshot.png: the program in a real xterm under Xvfb, after "e".
# Needs xvfb, xterm, xdotool and imagemagick; run after building into build/.
set -eu
cd "$(dirname "$0")/.."
display=:77
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
sleep 1
DISPLAY=$display xterm -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs 12 -bg black -fg grey \
    -e ./build/tarvosian &
sleep 2
window=$(DISPLAY=$display xdotool search --class xterm | head -1)
DISPLAY=$display xdotool windowfocus "$window" key e
sleep 1
DISPLAY=$display import -window "$window" doc/screenshot.png
DISPLAY=$display xdotool key slash
