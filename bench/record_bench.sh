#!/usr/bin/env bash
# Reframes a 1600 × 800 MJPEG panorama movie of 250 frames into a 400 × 300
# MJPEG movie whose view turns a little every frame, once with `vq record`
# and a two-line camera path, once with FFmpeg's v360 filter driven by a
# sendcmd script that sets the yaw for every frame; then both again at a
# fixed view with the movie's sound copied (PCM). Prints frames per second
# and CPU seconds of each, the median of RUNS alternating runs (default 3).
# bench/record_bench.sh [path/to/vq]
#
# Same work on both sides: bilinear sampling of a rectilinear 80-degree view,
# 4:2:0 MJPEG at quantiser 4 (vq's --quality 90). Both may use every core.
# v360 builds its maps again whenever a command changes the view, so the
# fixed view is the fairer comparison of the two pipelines.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
vq="${1:-build/release/programs/vq/vq}"
frames=250
rate=25
runs="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1600x800:rate=$rate" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100" -frames:v "$frames" -c:v mjpeg -q:v 3 \
  -c:a pcm_s16le -shortest "$work/pano.avi"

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
# The run of median wall time of lines "wall cpu".
median() { sort -n | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'; }

vq_path() {
  "$vq" record "$work/pano.avi" "$work/vq.avi" --path "$work/path.txt" --mode high --codec mjpeg --quality 90 --no-sound
}
ff_path() {
  ffmpeg -hide_banner -loglevel error -y -i "$work/pano.avi" -an \
    -vf "sendcmd=f=$work/yaw.cmd,v360=input=e:output=flat:h_fov=80:v_fov=$v_fov:w=400:h=300:interp=linear" \
    -c:v mjpeg -q:v 4 -pix_fmt yuvj420p -f avi "$work/ffmpeg.avi"
}
vq_fixed() {
  "$vq" record "$work/pano.avi" "$work/vq-fixed.avi" --pan 30 --tilt 0 --fov 80 --mode high --codec mjpeg --quality 90
}
ff_fixed() {
  ffmpeg -hide_banner -loglevel error -y -i "$work/pano.avi" \
    -vf "v360=input=e:output=flat:yaw=30:h_fov=80:v_fov=$v_fov:w=400:h=300:interp=linear" \
    -c:v mjpeg -q:v 4 -pix_fmt yuvj420p -c:a pcm_s16le -f avi "$work/ffmpeg-fixed.avi"
}
for job in vq_path ff_path vq_fixed ff_fixed; do : > "$work/$job.times"; done
for ((run = 0; run < runs; run++)); do
  for job in vq_path ff_path vq_fixed ff_fixed; do seconds "$job" >> "$work/$job.times"; done
done

for out in vq ffmpeg vq-fixed ffmpeg-fixed; do
  got=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt,nb_frames \
    -of csv=p=0 "$work/$out.avi")
  [ "$got" = "400,300,yuvj420p,$frames" ] || { echo "$out wrote $got" >&2; exit 1; }
done
for out in vq-fixed ffmpeg-fixed; do
  [ -n "$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$work/$out.avi")" ] ||
    { echo "$out has no sound" >&2; exit 1; }
done
report() {
  local wall cpu
  read -r wall cpu < <(median < "$work/$2.times")
  printf '%-26s %4.0f frames/s, %s s, %s CPU s\n' "$1:" "$(echo "$frames / $wall" | bc -l)" "$wall" "$cpu"
}
echo "1600x800 MJPEG to 400x300 MJPEG, $frames frames, median of $runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
report "vq record, path" vq_path
report "ffmpeg v360, sendcmd" ff_path
report "vq record, fixed + sound" vq_fixed
report "ffmpeg v360, fixed + sound" ff_fixed
