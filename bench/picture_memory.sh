#!/usr/bin/env bash
# Peak memory of the commands that read one picture, against the picture's
# own decoded size (16388 × 8196 × 4 bytes, 537 MB, for 16384 × 8192): each
# should stay within about twice that plus its output. Pictures:
#   - claim: a small JPEG whose frame header claims 16384 × 8192 (damaged:
#     its data ends long before), the way a hostile file asks for memory;
#   - baseline: a real 16384 × 8192 JPEG (FFmpeg's test pattern);
#   - progressive: the same made progressive, whose decoder keeps every
#     coefficient until the last scan;
#   - huge: a header claiming 60000 × 60000, refused before any allocation.
# Prints one row per command and picture: peak resident memory (MB), the
# ratio to the decoded picture, seconds and exit status.
#
# bench/picture_memory.sh [path/to/vq]
#
# Needs ffmpeg, jpegtran (libjpeg-turbo-progs) and GNU time (/usr/bin/time).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
vq="$(realpath "${1:-build/release/programs/vq/vq}")"
for tool in ffmpeg jpegtran /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "picture_memory.sh: needs $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A JPEG's frame header rewritten to claim WIDTH × HEIGHT.
claim() {
  python3 - "$1" "$2" "$3" "$4" <<'EOF'
import struct, sys
src, dst, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
b = bytearray(open(src, 'rb').read())
i = 2
while i + 4 <= len(b):
    marker, length = b[i + 1], struct.unpack('>H', b[i + 2:i + 4])[0]
    if marker in (0xC0, 0xC1, 0xC2):
        b[i + 5:i + 9] = struct.pack('>HH', h, w)
        break
    i += 2 + length
open(dst, 'wb').write(b)
EOF
}

ffmpeg -v error -y -f lavfi -i testsrc2=size=1200x600 -frames:v 1 -q:v 3 "$work/small.jpg"
claim "$work/small.jpg" "$work/claim.jpg" 16384 8192
claim "$work/small.jpg" "$work/huge.jpg" 60000 60000
ffmpeg -v error -y -f lavfi -i testsrc2=size=16384x8192 -frames:v 1 -q:v 4 -pix_fmt yuvj420p "$work/baseline.jpg"
jpegtran -progressive "$work/baseline.jpg" >"$work/progressive.jpg"

picture_mb=$(( (16384 + 4) * (8192 + 4) * 4 / 1000000 ))
printf '%-8s %-12s %8s %6s %7s %5s\n' command picture "peak MB" ratio seconds exit
for picture in claim baseline progressive huge; do
  for command in render unwrap info; do
    case "$command" in
      render) args=(render "$work/$picture.jpg" "$work/out.bmp") ;;
      unwrap) args=(unwrap "$work/$picture.jpg" "$work/out.jpg") ;;
      info) args=(info "$work/$picture.jpg") ;;
    esac
    status=0
    /usr/bin/time -f '%M %e' -o "$work/time" "$vq" "${args[@]}" >/dev/null 2>&1 || status=$?
    # GNU time puts a line about a failed command first.
    read -r kb seconds < <(tail -n 1 "$work/time")
    printf '%-8s %-12s %8d %6.2f %7s %5d\n' "$command" "$picture" $((kb / 1000)) \
      "$(awk -v kb="$kb" -v mb="$picture_mb" 'BEGIN { print kb / 1000 / mb }')" "$seconds" "$status"
  done
done
