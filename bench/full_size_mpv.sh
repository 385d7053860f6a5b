#!/usr/bin/env bash
# mpv showing the same flat view of a panorama movie as a viewer at Full size:
# the v360 filter renders it at the window's own pixels (W x H), on a virtual
# display with a window manager as bench/viewer_playback.sh uses. Prints mpv's
# CPU use over ten seconds after ten of start-up.
#   bench/full_size_mpv.sh MOVIE [WxH] [horizontal-fov]   (default 1600x959, 118.81)
# VQ_X11_SCREEN sizes the screen as for the viewer (default 1280x1024).
set -euo pipefail
movie="$1"
size="${2:-1600x959}"
hfov="${3:-118.81}"
w="${size%x*}"
h="${size#*x}"
for tool in Xvfb openbox mpv; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
# The vertical field of view of a W x H picture with square pixels.
vfov=$(awk -v f="$hfov" -v w="$w" -v h="$h" 'BEGIN { pi = atan2(0, -1); t = sin(f * pi / 360) / cos(f * pi / 360);
  printf "%.3f", 2 * atan2(t * h / w, 1) * 180 / pi }')
source "$(dirname "$0")/x11.sh"
mpv --no-config --really-quiet --vo=x11 --hwdec=no --ao=null --loop-file=inf --geometry="${w}x${h}+0+0" \
  --autofit="${w}x${h}" --vf="v360=e:flat:h_fov=$hfov:v_fov=$vfov:w=$w:h=$h" \
  "$movie" >/dev/null 2>&1 &
pid=$!
sleep 10
echo "mpv $size CPU over 10 s: $(cpu_percent "$pid" 10)% of one core"
