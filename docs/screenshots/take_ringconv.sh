#!/usr/bin/env bash
# Screenshots of ringconv on a virtual display with a window manager: the
# preview running, a conversion in progress, and the about box.
#   xvfb-run -a -s "-screen 0 1280x1024x24" docs/screenshots/take_ringconv.sh <build-dir> <doughnut.avi>
# Needs openbox, xdotool and ImageMagick's import. The movie should be long
# enough (a thousand frames or more) for the conversion to be caught running.
set -euo pipefail
build="$(cd "$1" && pwd)"
movie="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
openbox & wm=$!
cd "$work"
"$build/programs/ringconv/ringconv" & pid=$!
trap 'kill $pid $wm 2>/dev/null || true; rm -rf "$work"' EXIT
win=$(xdotool search --sync --name "^Kelvara Doughnut Video Converter\$" | head -1)
sleep 1
# Clicks at client coordinates of the converter window.
click() {
  local ax ay
  ax=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
  ay=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
  xdotool mousemove $((ax + $1)) $((ay + $2)) click 1
}
answer_dialog() {  # types a file name into the file dialog that has opened
  sleep 1.5
  xdotool type --delay 5 "$1"
  xdotool key Return
}

click 870 211                      # Load AVI
answer_dialog "$movie"
sleep 2
click 631 81                       # a larger inner circle, twice
click 631 81
sleep 2
import -window "$win" -frame "$out/ringconv-preview.png"

click 870 233                      # Convert AVI
answer_dialog "$work/panorama.avi"
sleep 1.5
xdotool key Return                 # the compression options as offered
sleep 1.5
import -window "$win" -frame "$out/ringconv-converting.png"
for _ in $(seq 120); do            # the success message closes the conversion
  box=$(xdotool search --name "^Successful termination\$" 2>/dev/null | head -1) && [ -n "$box" ] && break
  sleep 0.5
done
xdotool key Return
sleep 1

click 910 431                      # About
box=$(xdotool search --sync --name "^VQ TOOLS\$" | head -1)
sleep 1
import -window "$box" -frame "$out/ringconv-about.png"
