#!/usr/bin/env bash
# Converts a 640 × 480 MJPEG doughnut movie of 250 frames to MJPEG with
# `vq convert`, and does the equivalent with the FFmpeg command line (decode,
# remap with precomputed nearest-pixel maps, MJPEG encode); prints frames per
# second of both.  bench/converter_bench.sh [path/to/vq]
set -euo pipefail
cd "$(dirname "$0")/.."
vq="${1:-build/release/programs/vq/vq}"
frames=250
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc=size=640x480:rate=25" \
  -frames:v "$frames" -c:v mjpeg -q:v 3 "$work/ring.avi"

# The panorama of the default ring geometry at 640 × 480 is 522 × 171. Some
# encoders want even sides; then the inner circle is widened by one preview
# pixel, which gives 522 × 170.
geometry=115,35,390,380,35
if ! "$vq" convert "$work/ring.avi" "$work/probe.avi" --codec mjpeg --geometry "$geometry" \
     2> "$work/probe.txt"; then
  echo "default geometry refused: $(tail -n 1 "$work/probe.txt")"
  geometry=115,35,390,380,36
fi

seconds() { local start end; start=$(date +%s.%N); "$@"; end=$(date +%s.%N); echo "$end - $start" | bc -l; }

vq_time=$(seconds "$vq" convert "$work/ring.avi" "$work/vq.avi" --codec mjpeg \
  --geometry "$geometry" 2> /dev/null)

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

ff_time=$(seconds ffmpeg -hide_banner -loglevel error -i "$work/ring.avi" -i "$work/xmap.pgm" \
  -i "$work/ymap.pgm" -lavfi "[0:v][1:v][2:v]remap" -c:v mjpeg -q:v 3 -f avi "$work/ffmpeg.avi")

size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,nb_frames \
  -of csv=p=0 "$work/vq.avi")
echo "vq convert: $(echo "$frames / $vq_time" | bc -l | xargs printf '%.0f') frames/s ($size, geometry $geometry)"
echo "ffmpeg remap: $(echo "$frames / $ff_time" | bc -l | xargs printf '%.0f') frames/s"
