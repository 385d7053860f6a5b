#!/usr/bin/env bash
# Screenshots of fitting the ring in ringconv on a virtual display with a
# window manager: a doughnut movie loaded with the circles where they were,
# the Main Window's menu, the circles after "Find the ring", the outer circle
# dragged, and the conversion of the result.
#   xvfb-run -a -s "-screen 0 1280x1024x24" docs/screenshots/take_ring_fitting.sh <build-dir>
# Needs openbox, xdotool, ImageMagick and ffmpeg. The doughnut movie is made
# here: the suite's sample panorama turning inside an off-centre ring.
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$(cd "$(dirname "$0")" && pwd)"
sample="$out/../../resources/sample_panorama/vq360s.jpg"
work="$(mktemp -d)"

# 60 frames of 640 × 480: the panorama turned a little more each frame,
# wrapped into a ring about (300, 250) with radii 200 and 66, on a dark
# vignetted surround with the camera's lens in the blind centre.
convert "$sample" -resize '1600x400!' -flip "$work/pano.png"
convert -size 1280x960 radial-gradient:'gray24-gray3' -colorspace sRGB -type TrueColor \
  -crop 640x480+340+230 +repage -fill gray9 -draw "circle 300,250 366,250" \
  -fill none -stroke gray38 -strokewidth 7 -draw "circle 300,250 336,250" "$work/surround.png"
for i in $(seq -w 0 59); do
  convert "$work/pano.png" -roll "+$((10#$i * 8))+0" -virtual-pixel transparent -background none \
    -define distort:viewport=640x480-300-250 -distort Polar "200,66,0,0" +repage "$work/ring.png"
  convert "$work/surround.png" "$work/ring.png" -composite -attenuate 0.4 +noise Gaussian "$work/f$i.png"
done
ffmpeg -hide_banner -loglevel error -framerate 25 -i "$work/f%02d.png" -c:v mjpeg -q:v 4 -pix_fmt yuvj420p \
  "$work/doughnut.avi"

openbox & wm=$!
cd "$work"
"$build/programs/ringconv/ringconv" & pid=$!
trap 'kill $pid $wm 2>/dev/null || true; rm -rf "$work"' EXIT
win=$(xdotool search --sync --name "^Kelvara Doughnut Video Converter\$" | head -1)
sleep 1
ax=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
ay=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
# Mouse actions at client coordinates of the converter window.
at() { xdotool mousemove $((ax + $1)) $((ay + $2)); }
click() { at "$1" "$2"; xdotool click 1; }
answer_dialog() {  # types a file name into the file dialog that has opened
  sleep 1.5
  xdotool type --delay 5 "$1"
  xdotool key Return
}

click 870 211                      # Load AVI
answer_dialog "$work/doughnut.avi"
sleep 2
click 870 156                      # Pause, so the pictures hold still
sleep 0.5
import -window "$win" -frame "$out/ringconv-ring-before.png"

at 300 300                         # the Main Window's menu
xdotool click 3
sleep 1
import -window root -crop "1030x720+$((ax - 10))+$((ay - 30))" +repage "$out/ringconv-ring-menu.png"
xdotool key Escape
sleep 0.5

xdotool key f                      # Find the ring
sleep 1.5
import -window "$win" -frame "$out/ringconv-ring-found.png"

# The outer circle's bottom edge dragged 10 pixels further down. Where it
# is comes from `vq ring`, which finds the same ring the window found; the
# Main Window's top left corner is at (5, 5).
IFS=, read -r xpos ypos xsize ysize _ < <("$build/programs/vq/vq" ring "$work/doughnut.avi" |
  sed -n 's/^geometry: --geometry //p')
cx=$((5 + xpos + xsize / 2)) bottom=$((5 + ypos + ysize))
at "$cx" "$bottom"
xdotool mousedown 1
for step in 2 4 6 8 10; do
  at "$cx" $((bottom + step))
  sleep 0.1
done
xdotool mouseup 1
sleep 1.5
import -window "$win" -frame "$out/ringconv-ring-dragged.png"

click 870 233                      # Convert AVI
answer_dialog "$work/panorama.avi"
sleep 1.5
xdotool key Return                 # the compression options as offered
for _ in $(seq 120); do            # the success message ends the conversion
  box=$(xdotool search --name "^Successful termination\$" 2>/dev/null | head -1) && [ -n "$box" ] && break
  sleep 0.5
done
import -window root -crop "1030x720+$((ax - 10))+$((ay - 30))" +repage "$out/ringconv-ring-converted.png"
xdotool key Return
sleep 1
ffmpeg -hide_banner -loglevel error -i "$work/panorama.avi" -frames:v 1 -pix_fmt rgb24 -y "$out/ringconv-ring-panorama.png"
