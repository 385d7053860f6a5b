#!/usr/bin/env bash
# Screenshots of panorec's recording on a virtual display: the codec dialog
# that opens when a movie starts with the record box ticked, the panel and
# video window while the recording runs (the indicator blinking, " Write AVI"
# in the status bar), and the FPS dialog.
#   xvfb-run -a -s "-screen 0 1280x1024x24" docs/screenshots/take_recording.sh <build-dir>
# Needs openbox, xdotool, ffmpeg and ImageMagick's import.
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
openbox > /dev/null 2>&1 &
wm=$!
trap 'kill $pid $wm 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1600x800:rate=25" \
  -f lavfi -i "sine=frequency=440" -t 20 -c:v mjpeg -q:v 3 -c:a pcm_s16le "$work/harbour.avi"

cd "$build"
programs/panorec/panorec &
pid=$!
title="Zentro 360 Video"
for _ in $(seq 50); do
  win=$(xdotool search --name "^$title\$" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$win")"
px=$X py=$Y pw=$WIDTH ph=$HEIGHT
# Panel positions in pixels (dialog units × 1.475 across, × 1.615 down).
click() { xdotool mousemove $((px + $1)) $((py + $2)) click 1; }
dialog() {  # waits for a window titled $1 and prints its id
  for _ in $(seq 50); do
    local id
    id=$(xdotool search --name "^$1\$" 2>/dev/null | tail -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "no window $1" >&2
  exit 1
}
shot() {  # window id, file: the window with its frame
  import -window "$1" -frame "$out/$2"
}

click 239 79   # Power On
sleep 3
click 105 125  # Still Record: the save dialog
save=$(dialog "Write still AVI")
xdotool windowactivate --sync "$save" type --delay 20 "$work/Harbour Walk.avi"
xdotool key Return
sleep 1
click 239 55   # load: the movie
load=$(dialog "Load new virtual reality file")
xdotool windowactivate --sync "$load" type --delay 20 "$work/harbour.avi"
xdotool key Return
codec=$(dialog "Video Compression")
sleep 0.5
shot "$codec" panorec-codec-dialog.png
xdotool windowactivate --sync "$codec" key Return
sleep 2.2
video=$(xdotool search --name "^Kelvara 360 Video\$" | head -1)
eval "$(xdotool getwindowgeometry --shell "$video")"
right=$((X + WIDTH > px + pw ? X + WIDTH : px + pw))
bottom=$((Y + HEIGHT > py + ph ? Y + HEIGHT : py + ph))
import -window root -crop "${right}x${bottom}+0+0" "$out/panorec-recording.png"
click 106 92   # FPS
fps=$(dialog FPS)
sleep 0.5
shot "$fps" panorec-fps-dialog.png
xdotool windowactivate --sync "$fps" key Escape
