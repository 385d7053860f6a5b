#!/usr/bin/env bash
# Screenshots of the viewers on a virtual display: the panel switched off, the
# panel switched on with the sample turning, and the about box.
#   xvfb-run -a -s "-screen 0 1024x768x24" docs/screenshots/take.sh <build-dir> <program>
# Needs xdotool and ImageMagick's import.
set -euo pipefail
build="$1"
program="${2:-panorec}"
out="$(cd "$(dirname "$0")" && pwd)"
case "$program" in
  panorec) title="Zentro 360 Video"; power=(239 79); about=(143 276) ;;
  panoview) title="VQ 360 Video"; power=(418 232); about=(143 435) ;;
  *) echo "unknown program $program" >&2; exit 2 ;;
esac

cd "$build"
"programs/$program/$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  win=$(xdotool search --name "^$title\$" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$win")"
shot() { import -window root -crop "$3x$4+$1+$2" "$out/$5"; }
shot "$X" "$Y" "$WIDTH" "$HEIGHT" "$program-off.png"

xdotool mousemove $((X + power[0])) $((Y + power[1])) click 1
sleep 3
if [ "$program" = panorec ]; then
  import -window root -crop "$((X + WIDTH))x$((Y + HEIGHT))+0+0" "$out/$program-on.png"
else
  shot "$X" "$Y" "$WIDTH" "$HEIGHT" "$program-on.png"
fi

xdotool mousemove $((X + about[0])) $((Y + about[1])) click 1
sleep 1
box=$(xdotool search --name "^(Kelvara 360 Video|VQ TOOLS)\$" | tail -1)
eval "$(xdotool getwindowgeometry --shell "$box")"
shot "$X" "$Y" "$WIDTH" "$HEIGHT" "$program-about.png"
