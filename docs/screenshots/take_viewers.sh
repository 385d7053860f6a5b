#!/usr/bin/env bash
# Screenshots of both viewers on a virtual display with a window manager: the
# panel off and on, a movie loaded through the load dialog and playing, an
# effect switched on, panoview's full-size mode, and the about boxes.
#   xvfb-run -a -s "-screen 0 1280x1024x24" docs/screenshots/take_viewers.sh <build-dir> <panorama.avi>
# Needs openbox, xdotool and ImageMagick's import.
set -euo pipefail
build="$(cd "$1" && pwd)"
movie="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
out="$(cd "$(dirname "$0")" && pwd)"
openbox & wm=$!
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

shot() { import -window root -crop "$3x$4+$1+$2" "$out/$5"; }
source "$out/x11.sh"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
load() {  # the load button, then the file name typed into the dialog
  click "$@"
  window "Load new virtual reality file" >/dev/null
  sleep 0.5
  xdotool type --delay 5 "$movie"
  xdotool key Return
}
about() {  # the about box (modal, so the active window), then Escape
  click "$1" "$2"
  sleep 1.5
  import -window "$(xdotool getactivewindow)" -frame "$out/$3"
  xdotool key Escape
  sleep 1
}

# panorec: the panel at the centre, its video window at the top left.
"$build/programs/panorec/panorec" & rec=$!
panel=$(window "Zentro 360 Video")
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$panel")"
shot "$X" "$Y" "$WIDTH" "$HEIGHT" panorec-off.png
click 239 79                       # Power On
sleep 3
desk() { import -window root -crop "$((X + WIDTH + 10))x$((Y + HEIGHT + 10))+0+0" "$out/$1"; }
desk panorec-on.png
load 239 55
sleep 4
desk panorec-movie.png
click 11 145                       # inverse
sleep 2
desk panorec-effect.png
click 11 145
about 144 276 panorec-about.png
kill -9 $rec

# panoview: everything in one panel.
"$build/programs/panoview/panoview" & view=$!
panel=$(window "VQ 360 Video")
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$panel")"
shot "$X" "$Y" "$WIDTH" "$HEIGHT" panoview-off.png
click 411 232                      # Power On
sleep 3
shot "$X" "$Y" "$WIDTH" "$HEIGHT" panoview-on.png
about 144 440 panoview-about.png
load 411 52
sleep 3
click 415 27                       # full size
sleep 3
eval "$(xdotool getwindowgeometry --shell "$panel")"
shot "$X" "$Y" "$WIDTH" "$HEIGHT" panoview-fullsize.png
kill -9 $view
