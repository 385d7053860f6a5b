#!/usr/bin/env bash
# Reframes a 1600 × 800 MJPEG panorama movie of 250 frames into a 400 × 300
# MJPEG movie whose view turns a little every frame, once with `vq record`
# and a two-line camera path, once with FFmpeg's v360 filter driven by a
# sendcmd script that sets the yaw for every frame; prints frames per second
# and CPU seconds of both.  bench/record_bench.sh [path/to/vq]
#
# Same work on both sides: bilinear sampling of a rectilinear 80-degree view,
# 4:2:0 MJPEG at quantiser 4 (vq's --quality 90), no sound. Both may use every
# core. v360 builds its maps again whenever a command changes the view.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
vq="${1:-build/release/programs/vq/vq}"
frames=250
rate=25
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1600x800:rate=$rate" \
  -frames:v "$frames" -c:v mjpeg -q:v 3 "$work/pano.avi"

# One full turn over the movie: the pan changes by 1.44 degrees every frame.
seconds_total=$(echo "$frames / $rate" | bc -l)
printf '0 -180 0 80\n%s 180 0 80\n' "$seconds_total" > "$work/path.txt"
awk -v n="$frames" -v r="$rate" 'BEGIN {
  for (i = 0; i < n; i++) printf "%.4f v360 yaw %.4f;\n", i / r, -180 + 360 * i / n
}' > "$work/yaw.cmd"
v_fov=$(echo "2 * a(s(40 * 4 * a(1) / 180) / c(40 * 4 * a(1) / 180) * 300 / 400) * 180 / (4 * a(1))" | bc -l)

# Prints "wall user+system" seconds of a command.
seconds() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" > /dev/null 2>&1; } 2>&1 | awk '{ print $1, $2 + $3 }'
}

read -r vq_time vq_cpu < <(seconds "$vq" record "$work/pano.avi" "$work/vq.avi" --path "$work/path.txt" \
  --mode high --codec mjpeg --quality 90 --no-sound)
read -r ff_time ff_cpu < <(seconds ffmpeg -hide_banner -loglevel error -i "$work/pano.avi" -an \
  -vf "sendcmd=f=$work/yaw.cmd,v360=input=e:output=flat:h_fov=80:v_fov=$v_fov:w=400:h=300:interp=linear" \
  -c:v mjpeg -q:v 4 -pix_fmt yuvj420p -f avi "$work/ffmpeg.avi")

for out in vq ffmpeg; do
  got=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt,nb_frames \
    -of csv=p=0 "$work/$out.avi")
  [ "$got" = "400,300,yuvj420p,$frames" ] || { echo "$out wrote $got" >&2; exit 1; }
done
fps() { echo "$frames / $1" | bc -l | xargs printf '%.0f'; }
echo "vq record:   $(fps "$vq_time") frames/s, $vq_cpu CPU s (1600x800 MJPEG to 400x300 MJPEG, $frames frames)"
echo "ffmpeg v360: $(fps "$ff_time") frames/s, $ff_cpu CPU s"
