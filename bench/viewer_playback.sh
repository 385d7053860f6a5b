#!/usr/bin/env bash
# Measures panorec playing a 1600 x 800 MJPEG movie at 25 fps with 44.1 kHz
# stereo sound in a 480 x 360 picture, as a user would run it: on a virtual
# display with a window manager, loaded through the load dialog. Prints the
# process's CPU use over a ten-second window and the viewer's own playback
# line (frames shown per second, frames skipped, loop passes, UI notices, and
# the time from the confirmed load to the first frame).
#   bench/viewer_playback.sh [build-dir]
# VQ_PLAYBACK_KEY=2 plays it as a little planet (3 fisheye, 4 Pannini): the
# key goes to the video window once the movie plays.
# VQ_PLAYBACK_FULL_SIZE=1 plays it at Full size (VQ_X11_SCREEN=1600x1024 gives
# a 1600 x 959 picture), sharp unless VQ_PLAYBACK_SHARP=0.
set -euo pipefail
build="${1:-build/release}"
panorec="$build/programs/panorec/panorec"
[ -x "$panorec" ] || { echo "build panorec first: scripts/build.sh release panorec" >&2; exit 2; }
for tool in Xvfb openbox xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install xvfb openbox xdotool ffmpeg)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
# VQ_PLAYBACK_MOVIE plays a movie of your own instead (an MP4 from a camera).
movie="${VQ_PLAYBACK_MOVIE:-$work/pano.avi}"
[ -n "${VQ_PLAYBACK_MOVIE:-}" ] ||
ffmpeg -loglevel error -y -loop 1 -i resources/sample_panorama/vq360s.jpg \
  -f lavfi -i "sine=frequency=440:sample_rate=44100" \
  -filter_complex "[0:v]scroll=horizontal=0.002,format=yuvj420p[v]" -map "[v]" -map 1:a \
  -t 40 -r 25 -c:v mjpeg -q:v 4 -c:a pcm_s16le -ac 2 "$movie"

source "$(dirname "$0")/x11.sh"
# The user's settings stay out of it: "Sharp picture" as asked, else on.
mkdir -p "$work/config/vq360"
printf '[panorec]\nsharpPicture=%s\n' "$([ "${VQ_PLAYBACK_SHARP:-1}" = 0 ] && echo false || echo true)" \
  >"$work/config/vq360/vq360.conf"
XDG_CONFIG_HOME="$work/config" VQ_PLAYBACK_STATS=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$panorec" 2>"$work/stats.txt" &
pid=$!
sleep 2
panel=$(xdotool search --name "Zentro 360 Video" | head -1)
eval "$(xdotool getwindowgeometry --shell "$panel")"
xdotool mousemove $((X + 236)) $((Y + 78)) click 1   # Power On
sleep 2
xdotool mousemove $((X + 236)) $((Y + 54)) click 1   # load
sleep 1.5
xdotool type --delay 5 "$movie"
xdotool key Return
if [ -n "${VQ_PLAYBACK_FULL_SIZE:-}" ]; then
  sleep 3
  xdotool mousemove $((X + 55)) $((Y + 116)) click 1   # Full size
  sleep 1
  video=$(xdotool search --name "Kelvara 360 Video" | head -1)
  echo "picture: $(xdotool getwindowgeometry "$video" | grep Geometry)"
fi
if [ -n "${VQ_PLAYBACK_KEY:-}" ]; then
  sleep 3
  video=$(xdotool search --name "Kelvara 360 Video" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$video")"
  xdotool mousemove $((X + 240)) $((Y + 180)) click 1 key "$VQ_PLAYBACK_KEY"
fi
sleep 10  # past the start-up
echo "panorec CPU over 10 s: $(cpu_percent "$pid" 10)% of one core"
sleep 1
grep "playback:" "$work/stats.txt" | tail -4
