#!/usr/bin/env bash
# The output projections (stereographic, fisheye, Pannini) against FFmpeg's
# v360 filter:
#   - geometry: PSNR of `vq render --quality high` against v360 with bilinear
#     interpolation on the same panorama, for views straight down, straight
#     up and across the seam; fails (exit 1) below 30 dB;
#   - speed: 1920 × 1080 frames at HIGH from a 4096 × 2048 panorama, the view
#     changing every frame: engine_bench's BM_Projection (flat view alongside)
#     against v360 producing the same projection with its yaw changed every
#     frame (one filter thread, and FFmpeg's default threads).
# usage: bench/projection_compare.sh [BUILD_DIR] [PANORAMA.jpg]
#   (default build/release and the built-in sample panorama; SPEED=0 skips the timing)
# Needs ffmpeg, ImageMagick and python3.
#
# Conventions: v360's yaw is our pan; its pitch is our tilt negated (our
# positive tilt looks down). Our field of view is horizontal, between the
# frame's left and right edges, as v360's h_fov for e:sg and e:fisheye; v360's
# v_fov is set to what our square pixels give. v360's pannini output takes
# h_fov as the Pannini parameter d and always spans ±1 on the image plane, so
# it is compared with our Pannini view (d = 1) at 4·atan(1/2) = 106.26° on a
# square frame.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
panorama="${2:-resources/sample_panorama/vq360s.jpg}"
vq="$build/programs/vq/vq"
bench="$build/bench/engine_bench"
for tool in ffmpeg compare convert python3 "$vq"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# v360's v_fov for our view of horizontal field of view $2 on a $3 × $4 frame.
vertical_fov() {
  python3 - "$@" <<'PY'
import math, sys
kind, h, w, hh = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
r = hh / w
if kind == "sg":
    print(4 * math.degrees(math.atan(math.tan(math.radians(h / 4)) * r)))
elif kind == "fisheye":
    print(h * r)
else:
    print(1)
PY
}

echo "PSNR against v360 (bilinear), $panorama:"
low=0
#     projection    v360     pan   tilt  fov                 size      what
while read -r projection kind pan tilt fov size what; do
  w="${size%x*}"; h="${size#*x}"
  "$vq" render "$panorama" "$work/vq.bmp" --projection "$projection" --pan "$pan" --tilt "$tilt" --fov "$fov" \
    --size "$size" --quality high >/dev/null
  convert "$work/vq.bmp" "$work/vq.png"
  if [ "$kind" = pannini ]; then hfov=1; else hfov="$fov"; fi
  vfov="$(vertical_fov "$kind" "$fov" "$w" "$h")"
  pitch="$(python3 -c "print(-($tilt))")"
  ffmpeg -v error -nostdin -y -i "$panorama" \
    -vf "v360=e:$kind:h_fov=$hfov:v_fov=$vfov:yaw=$pan:pitch=$pitch:interp=linear:w=$w:h=$h" \
    -frames:v 1 "$work/ff.png"
  psnr="$(compare -metric PSNR "$work/vq.png" "$work/ff.png" null: 2>&1 || true)"
  verdict=ok
  python3 -c "import sys; sys.exit(0 if float('$psnr') >= 30 else 1)" || { verdict=LOW; low=1; }
  printf '  %-13s pan %5s tilt %4s fov %6.2f  %-30s %6.2f dB  %s\n' "$projection" "$pan" "$tilt" "$fov" "$what" "$psnr" "$verdict"
done <<'CASES'
stereographic   sg       30    90    240                 640x480   little planet (nadir)
stereographic   sg       -60   -90   200                 640x480   tunnel (zenith)
stereographic   sg       180   20    150                 640x480   across the seam
fisheye         fisheye  175   90    180                 640x480   down, across the seam
fisheye         fisheye  0     -90   220                 640x480   up
fisheye         fisheye  170   10    180                 640x480   near the seam
pannini         pannini  180   0     106.26020470831196  640x640   across the seam
pannini         pannini  -45   30    106.26020470831196  640x640   looking down
pannini         pannini  100   -60   106.26020470831196  640x640   looking up
CASES

if [ "${SPEED:-1}" != 0 ]; then
  echo "Speed, 1920x1080 at HIGH from 4096x2048, the view changing every frame:"
  path=2  # AVX2 where the processor has it
  grep -q avx2 /proc/cpuinfo || path=1
  "$bench" --benchmark_filter="BM_Projection/projection:[0-3]/quality:2/path:$path/zoom:0\$" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median/ { split($1, a, "[:/]"); name[0] = "flat"; name[1] = "stereographic"; name[2] = "fisheye"; name[3] = "pannini";
                         printf "  vq %-14s %7.2f ms CPU per frame\n", name[a[3]], $4 }'

  convert "$panorama" -resize '4096x2048!' "$work/big.jpg"
  frames=20
  python3 -c "
for i in range($frames): print(f'{i / 25:.3f} v360 yaw {(i * 17) % 360 - 180};')" >"$work/commands.txt"
  run() {  # $1: filter threads (0: FFmpeg's default), $2: filters after the decoded frame
    local threads=()
    [ "$1" != 0 ] && threads=(-filter_threads "$1")
    ffmpeg -hide_banner -nostdin -benchmark -i "$work/big.jpg" "${threads[@]}" \
      -vf "loop=loop=$((frames - 1)):size=1:start=0,setpts=N/25/TB,format=bgra$2" -f null - 2>&1 |
      sed -n 's/.*utime=\([0-9.]*\)s.*rtime=\([0-9.]*\)s.*/\1 \2/p'
  }
  for threads in 1 0; do
    read -r base_user base_real < <(run "$threads" "")
    for kind in sg fisheye pannini; do
      case "$kind" in sg) hfov=270;; fisheye) hfov=180;; pannini) hfov=1;; esac
      vfov="$(vertical_fov "$kind" "$hfov" 1920 1080)"
      read -r user real < <(run "$threads" ",sendcmd=f=$work/commands.txt,v360=e:$kind:h_fov=$hfov:v_fov=$vfov:w=1920:h=1080")
      awk -v k="$kind" -v u="$user" -v r="$real" -v bu="$base_user" -v br="$base_real" -v n="$frames" -v t="$threads" \
        'BEGIN { printf "  v360 %-8s %s: %7.1f ms CPU, %7.1f ms wall per frame\n", k, (t == 1 ? "1 thread " : "threads  "), (u - bu) * 1000 / n, (r - br) * 1000 / n }'
    done
  done
fi
exit "$low"
