#!/usr/bin/env bash
# Converts a 640 × 480 MJPEG doughnut movie of 250 frames to MJPEG with
# `vq convert`, and does the same work with the FFmpeg command line (decode,
# remap with precomputed nearest-pixel maps, MJPEG encode); prints frames per
# second and CPU seconds of both, the median of RUNS alternating runs
# (default 3).  bench/converter_bench.sh [path/to/vq]
#
# Both write 4:2:0 MJPEG at quantiser 3 (vq's --quality 92), and both may use
# every core: FFmpeg its codec and filter threads, vq its decoding thread and
# unwrapping on its own, its writing thread and the encoder's frame threads.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
vq="${1:-build/release/programs/vq/vq}"
frames=250
runs="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc=size=640x480:rate=25" \
  -frames:v "$frames" -c:v mjpeg -q:v 3 "$work/ring.avi"

# The default ring geometry: a 522 × 171 panorama at 640 × 480.
geometry=115,35,390,380,35

# Prints "wall user+system" seconds of a command.
seconds() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" 2> /dev/null; } 2>&1 | awk '{ print $1, $2 + $3 }'
}

# Nearest-pixel maps of the same unwrap, for FFmpeg's remap filter.
python3 - "$work" "$geometry" <<'PY'
import math, struct, sys
work, geometry = sys.argv[1], [int(v) for v in sys.argv[2].split(',')]
xpos, ypos, xsize, ysize, inner = geometry
rx, ry = 640 / 600, 480 / 440
cut_x, cut_y = round(rx * xpos), round(ry * ypos)
cut_w, cut_h = round(rx * xsize), round(ry * ysize)
n, inner_src = round(cut_h / 2), round(rx * inner)
out_w, out_h = round(2 * math.pi * cut_h * 0.2), n - inner_src
k, h = 5.0 / cut_h, (n - 2) // 2
xo, yo, cx, cy = out_w / 2 - 0.5, n / 2 - 0.5, cut_w / 2 - 0.5, cut_h / 2 - 0.5
xs, ys = [], []
for row in range(out_h):            # top row first: the outer circle
    y = n - 1 - row
    for x in range(out_w):
        theta, rho = k * (h + x - xo), h + y - yo
        # cut-buffer position back to picture coordinates (turned by 180°)
        px = cut_x + cut_w - 1 - (cx + math.sin(theta) * rho)
        py = cut_y + cut_h - 1 - (cy + math.cos(theta) * rho)
        xs.append(min(max(round(px), 0), 639))
        ys.append(min(max(round(py), 0), 479))
for name, values in (("xmap.pgm", xs), ("ymap.pgm", ys)):
    with open(f"{work}/{name}", "wb") as f:
        f.write(b"P5\n%d %d\n65535\n" % (out_w, out_h))
        f.write(struct.pack(">%dH" % len(values), *values))
PY

vq_convert() {
  "$vq" convert "$work/ring.avi" "$work/vq.avi" --codec mjpeg --quality 92 --geometry "$geometry"
}
ff_remap() {
  ffmpeg -hide_banner -loglevel error -y -i "$work/ring.avi" -i "$work/xmap.pgm" -i "$work/ymap.pgm" \
    -lavfi "[0:v][1:v][2:v]remap" -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -f avi "$work/ffmpeg.avi"
}
# The run of median wall time of lines "wall cpu".
median() { sort -n | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'; }
: > "$work/vq.times"
: > "$work/ff.times"
for ((run = 0; run < runs; run++)); do
  seconds vq_convert >> "$work/vq.times"
  seconds ff_remap >> "$work/ff.times"
done
read -r vq_time vq_cpu < <(median < "$work/vq.times")
read -r ff_time ff_cpu < <(median < "$work/ff.times")

for out in vq ffmpeg; do
  got=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt,nb_frames \
    -of csv=p=0 "$work/$out.avi")
  [ "$got" = "522,171,yuvj420p,$frames" ] || { echo "$out wrote $got" >&2; exit 1; }
done
rate() { echo "$frames / $1" | bc -l | xargs printf '%.0f'; }
echo "median of $runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "vq convert: $(rate "$vq_time") frames/s, $vq_time s, $vq_cpu CPU s (522x171, geometry $geometry)"
echo "ffmpeg remap: $(rate "$ff_time") frames/s, $ff_time s, $ff_cpu CPU s"
