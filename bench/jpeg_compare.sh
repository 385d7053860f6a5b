#!/usr/bin/env bash
# The JPEG encoder against libjpeg-turbo's cjpeg on one photograph-like
# 1600 × 800 32-bit picture:
#   - speed at quality 75: whole processes (`vq jpeg` and cjpeg, both reading
#     the same BMP) and the encoder alone (jpeg_bench on that BMP);
#   - entropy-coded size at qualities 50, 75, 90 and 100, cjpeg given our two
#     quantization tables (-qtables with -quality 50 uses them unscaled);
#   - PSNR of the decoded picture (djpeg) at 50, 75 and 100.
# usage: bench/jpeg_compare.sh [BUILD_DIR]   (default build/release)
# Needs cjpeg and djpeg (libjpeg-turbo-progs), ImageMagick and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
vq="$build/programs/vq/vq"
bench="$build/bench/jpeg_bench"
runs="${RUNS:-25}"
for tool in cjpeg djpeg convert compare python3 "$vq" "$bench"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Fractal texture with grain, a dark disc and a bright panel: smooth areas,
# fine detail and hard edges.
convert -seed 7 -size 1600x800 plasma:fractal -blur 0x1.5 -attenuate 0.15 +noise Gaussian \
  -fill '#1c2430' -draw 'circle 500,420 500,250' -fill '#efe6d2' -draw 'rectangle 1000,150 1400,330' \
  -depth 8 "$work/in.ppm"

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
data = open(f"{work}/in.ppm", "rb").read()
fields, at = [], 0
while len(fields) < 4:  # P6, width, height, maxval
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
at += 1
w, h = int(fields[1]), int(fields[2])
rgb = data[at:at + 3 * w * h]
rows = bytearray()
for y in range(h - 1, -1, -1):  # bottom-up
    line = rgb[3 * w * y:3 * w * (y + 1)]
    px = bytearray(4 * w)
    px[0::4], px[1::4], px[2::4] = line[2::3], line[1::3], line[0::3]
    rows += px
header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54) + \
         struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(rows), 2835, 2835, 0, 0)
open(f"{work}/in32.bmp", "wb").write(header + rows)
PY

# Median wall-clock and CPU (user + system) time in ms of a command over $runs
# runs; the CPU figure is the steadier one on a busy machine.
median_ms() {
  python3 - "$runs" "$@" <<'PY'
import os, subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
wall, cpu = [], []
for _ in range(runs):
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall.append((time.perf_counter() - start) * 1000)
    cpu.append((usage.ru_utime + usage.ru_stime) * 1000)
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
print(f"{sorted(wall)[runs // 2]:.2f} {sorted(cpu)[runs // 2]:.2f}")
PY
}

cjpeg_args=(-dct float -optimize -sample 1x1,1x1,1x1)
echo "== speed, quality 75, 1600 x 800 x 32 bits, median of $runs runs (wall / CPU ms)"
read -r cjpeg_wall cjpeg_cpu < <(median_ms cjpeg "${cjpeg_args[@]}" -quality 75 -outfile "$work/c.jpg" "$work/in32.bmp")
read -r vq_wall vq_cpu < <(median_ms "$vq" jpeg "$work/in32.bmp" "$work/v.jpg" --quality 75)
bench_csv=$(VQ_JPEG_BENCH_BMP="$work/in32.bmp" "$bench" --benchmark_filter='quality:75' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
encoder_cpu=$(awk -F, '/BM_EncodeJpeg.*_median/ {printf "%.2f", $4}' <<<"$bench_csv")
write_cpu=$(awk -F, '/BM_WriteJpegFile.*_median/ {printf "%.2f", $4}' <<<"$bench_csv")
startup=$(median_ms "$vq" help)
ratio() { awk "BEGIN {printf \"%.2f\", $1 / $2}"; }
echo "cjpeg process:     $cjpeg_wall / $cjpeg_cpu"
echo "vq jpeg process:   $vq_wall / $vq_cpu   (CPU ratio to cjpeg $(ratio "$vq_cpu" "$cjpeg_cpu"))"
echo "  of which vq start-up (vq help): ${startup#* } CPU"
echo "encoder alone:     CPU $encoder_cpu   (ratio to the cjpeg process $(ratio "$encoder_cpu" "$cjpeg_cpu"))"
echo "encode + write:    CPU $write_cpu   (JPEGMAIN's work; ratio $(ratio "$write_cpu" "$cjpeg_cpu"))"

echo "== entropy-coded size with the same tables, and PSNR"
python3 - "$work" "$vq" <<'PY'
import subprocess, sys
work, vq = sys.argv[1], sys.argv[2]
zigzag = [0, 1, 5, 6, 14, 15, 27, 28, 2, 4, 7, 13, 16, 26, 29, 42, 3, 8, 12, 17, 25, 30, 41, 43,
          9, 11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
          21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63]

def segments(path):
    b = open(path, "rb").read()
    at, segs = 2, []
    while True:
        marker, length = b[at + 1], (b[at + 2] << 8) | b[at + 3]
        segs.append((marker, b[at + 4:at + 2 + length]))
        at += 2 + length
        if marker == 0xDA:
            return segs, len(b) - at - 2  # entropy data up to EOI

def psnr(jpeg):
    subprocess.run(["djpeg", "-pnm", "-outfile", f"{work}/d.ppm", jpeg], check=True)
    r = subprocess.run(["compare", "-metric", "PSNR", f"{work}/in.ppm", f"{work}/d.ppm", "null:"],
                       capture_output=True, text=True)
    return float(r.stderr.split()[0])

print(f"{'quality':>7} {'ours':>9} {'cjpeg':>9} {'ratio':>7} {'PSNR ours':>10} {'PSNR cjpeg':>11}")
for q in (50, 75, 90, 100):
    ours = f"{work}/ours{q}.jpg"
    subprocess.run([vq, "jpeg", f"{work}/in32.bmp", ours, "--quality", str(q)], check=True)
    segs, ours_size = segments(ours)
    tables = [body for marker, body in segs if marker == 0xDB]
    with open(f"{work}/tables.txt", "w") as f:
        for t in tables:
            f.write(" ".join(str(t[1 + zigzag[p]]) for p in range(64)) + "\n")
    theirs = f"{work}/cjpeg{q}.jpg"
    subprocess.run(["cjpeg", "-dct", "float", "-optimize", "-sample", "1x1,1x1,1x1", "-qtables",
                    f"{work}/tables.txt", "-quality", "50", "-outfile", theirs, f"{work}/in32.bmp"], check=True)
    _, theirs_size = segments(theirs)
    print(f"{q:>7} {ours_size:>9} {theirs_size:>9} {ours_size / theirs_size:>7.4f} "
          f"{psnr(ours):>10.2f} {psnr(theirs):>11.2f}")
PY
