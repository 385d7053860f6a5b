#!/usr/bin/env bash
# Screenshots of the output projections on a virtual display with a window
# manager: panorec's sample as a little planet (key 2), the right-click menu,
# a fisheye chosen from it, a Pannini view (key 4), the zoom out of the flat
# view into the little planet and the double-click back, and panoview's
# little planet.
#   xvfb-run -a -s "-screen 0 1280x1024x24" docs/screenshots/take_projections.sh <build-dir>
# Needs openbox, xdotool and ImageMagick's import.
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$(cd "$(dirname "$0")" && pwd)"
openbox & wm=$!
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

source "$out/x11.sh"
# The picture area of the video window (its client area less the status bar).
picture() { import -window root -crop "$((PW))x$((PH))+$PX+$PY" +repage "$out/$1"; }
at() { xdotool mousemove $((PX + $1)) $((PY + $2)); }
key() { xdotool key "$1"; sleep "${2:-1.5}"; }

# panorec: Power On, then the video window.
power_on panorec "Zentro 360 Video" 239 79
video=$(window "Kelvara 360 Video")
eval "$(xwininfo -id "$video" | awk '/Absolute upper-left X/ { print "X=" $4 } /Absolute upper-left Y/ { print "Y=" $4 }')"
PX=$X PY=$Y PW=480 PH=360                            # the standard picture size
at 240 180; xdotool click 1                          # stop the turning, focus the picture
sleep 1

key 2; picture panorec-little-planet.png
at 120 90; xdotool click 3; sleep 1                  # the menu, little planet ticked
import -window root -crop "$((PW + 160))x$((PH + 60))+$PX+$PY" "$out/panorec-projection-menu.png"
xdotool key Down Down Down Return; sleep 1.5         # the third entry, "Fisheye"
picture panorec-fisheye.png
key 4; picture panorec-pannini.png

# The flat view widened on into the little planet (Ctrl held), then the
# double-click flight back.
key 1
at 240 180; xdotool keydown ctrl; sleep 4; xdotool keyup ctrl; sleep 1
picture panorec-zoomed-out.png
at 240 180; xdotool click --repeat 2 --delay 80 1; sleep 0.15
picture panorec-flying-back.png
sleep 1
picture panorec-flown-back.png
kill -9 $program_pid

# panoview: the same menu on the picture inside the panel.
power_on panoview "VQ 360 Video" 411 232
PX=$((X + 29)) PY=$((Y + 47)) PW=320 PH=240          # the picture inside the panel
at 160 120; xdotool click 1; sleep 1
at 160 120; xdotool click 3; sleep 1
xdotool key Down Down Return; sleep 2                # the second entry, "Little planet"
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$out/panoview-little-planet.png"
kill -9 $program_pid
