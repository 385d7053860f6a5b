#!/usr/bin/env bash
# How well `vq ring` finds doughnuts of known geometry. Each doughnut is a
# panorama wrapped into a ring with ImageMagick's polar distortion, laid on a
# dark vignetted surround with the camera's reflection in its blind centre, in
# several frame sizes, centred, off centre, touching and cut by the frame's
# edge, clean and with noise and JPEG compression. Prints one row per
# doughnut and the worst case:
#   - the centre and radii that the printed --geometry stands for (the
#     preview's whole numbers included) against the true ones; the limits are
#     2 pixels for the centre and 2 % for each radius;
#   - the unwrap with the found geometry against the unwrap with the true
#     geometry (RMSE), beside the unwrap of this frame against the next frame
#     of the same movie (the scene turned by half a degree, fresh noise).
#
# bench/ring_quality.sh [path/to/vq]
#
# Panoramas: the photographs under /usr/share/backgrounds (Debian's
# mate-backgrounds, for example), the suite's sample panorama, and a sky over
# a plasma-fractal land that ImageMagick generates. Needs ImageMagick
# (Debian: imagemagick).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
vq="$(realpath "${1:-build/release/programs/vq/vq}")"
if ! convert -version 2>/dev/null | grep -q ImageMagick; then
  echo "ring_quality.sh: needs ImageMagick's convert (apt-get install imagemagick)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Up to five photographs (one of each name: "Elephants_3840x2160.jpg" is
# "Elephants.jpg" again), the sample panorama and a generated one, each
# stretched to a 1800 × 450 panorama turned upside down, so that the sky comes
# out at the outer edge as in most mirror cameras.
panoramas=()
while IFS= read -r photo; do
  panoramas+=("$photo")
done < <(find /usr/share/backgrounds /usr/share/wallpapers -type f -iname '*.jpg' -size +100k 2>/dev/null | sort |
  awk '{ n = $0; sub(/.*\//, "", n); sub(/[_.].*/, "", n); if (!seen[n]++) print }' | head -n 5)
panoramas+=("resources/sample_panorama/vq360s.jpg")
# Sky over a plasma-fractal land.
convert -size 1800x200 gradient:'#a8ccff-#4a88d8' \( -size 1800x250 -seed 26 plasma:'#5a8a30-#a08060' \) -append +repage \
  "$work/plasma.png"
panoramas+=("$work/plasma.png")
for i in "${!panoramas[@]}"; do
  convert "${panoramas[$i]}" -resize '1800x450!' -flip -type TrueColor "$work/pano$i.png"
done

# frame size, centre, outer and inner radius (pixels; the centre is given
# as the corner between pixels, as ImageMagick places it), noise (0 or 1)
cases=(
  "640 480 320 240 215 70 0"      # centred
  "640 480 290 262 190 60 1"      # off centre, noisy MJPEG
  "640 480 322 240 240 80 1"      # touching the top and bottom
  "640 480 210 236 226 72 1"      # cut by the left edge
  "1280 960 655 470 452 150 0"    # large, off centre
  "1280 960 640 480 500 170 1"    # large, cut by the top and bottom, noisy
  "1920 1080 930 548 520 160 1"   # wide, touching, noisy
  "800 600 380 310 250 100 1"     # large blind centre
)

# A doughnut: surround, reflection, ring. Arguments: panorama, out file, case,
# turn (pixels of the panorama) and noise seed.
doughnut() {
  local pano=$1 out=$2 turn=$4 seed=$5
  read -r w h cx cy outer inner noisy <<< "$3"
  convert "$pano" -roll "+${turn}+0" -virtual-pixel transparent -background none \
    -define distort:viewport="${w}x${h}-${cx}-${cy}" -distort Polar "$outer,$inner,0,0" +repage "$work/ring.png"
  # Vignetted surround centred on the lens, a dark blind centre with the
  # lit barrel of the camera's lens in it.
  convert -size "$((2 * w))x$((2 * h))" radial-gradient:'gray24-gray3' -colorspace sRGB -type TrueColor \
    -crop "${w}x${h}+$((w - cx))+$((h - cy))" +repage \
    -fill gray9 -draw "circle $cx,$cy $((cx + inner)),$cy" \
    -fill none -stroke gray38 -strokewidth "$((inner / 10 + 1))" -draw "circle $cx,$cy $((cx + inner * 55 / 100)),$cy" \
    "$work/ring.png" -composite "$work/plain.png"
  if [ "$noisy" = 1 ]; then
    convert "$work/plain.png" -seed "$seed" -attenuate 0.7 +noise Gaussian -quality 55 "$out"
  else
    convert "$work/plain.png" -quality 95 "$out"
  fi
}

# The conversion geometry of a --geometry for a frame size, and the circles it
# stands for; and the geometry closest to true circles (as the converter
# turns found circles into one).
awk_lib='
function rnd(v) { return sprintf("%.0f", v) + 0 }
function derive(w, h, xp, yp, xs, ys, inn) {
  rx = w / 600; ry = h / 440
  cutX = rnd(rx * xp); cutY = rnd(ry * yp); cutW = rnd(rx * xs); cutH = rnd(ry * ys)
  innerSrc = rnd(rx * inn); n = rnd(cutH / 2)
  ecx = cutX + cutW / 2 - 0.5; ecy = cutY + cutH / 2 - 0.5
}
function closest(w, h, cx, cy, outer, inner,    best, e, ys, yp, xs, xp, i, bys, byp, bxs, bxp, bi, ch) {
  rx = w / 600; ry = h / 440; best = -1
  for (ys = rnd(2 * outer / ry) - 3; ys <= rnd(2 * outer / ry) + 3; ys++)
    for (yp = rnd((cy + 0.5 - outer) / ry) - 3; yp <= rnd((cy + 0.5 - outer) / ry) + 3; yp++) {
      derive(w, h, 0, yp, 0, ys, 0); e = (n - outer) ^ 2 + (ecy - cy) ^ 2
      if (best < 0 || e < best) { best = e; bys = ys; byp = yp }
    }
  derive(w, h, 0, byp, 0, bys, 0); ch = cutH; best = -1
  for (xs = rnd(ch / rx) - 2; xs <= rnd(ch / rx) + 2; xs++)
    for (xp = rnd((cx + 0.5 - ch / 2) / rx) - 3; xp <= rnd((cx + 0.5 - ch / 2) / rx) + 3; xp++) {
      derive(w, h, xp, byp, xs, bys, 0); e = (ecx - cx) ^ 2 + 0.01 * (cutW - cutH) ^ 2
      if (best < 0 || e < best) { best = e; bxs = xs; bxp = xp }
    }
  best = -1
  for (i = rnd(inner / rx) - 2; i <= rnd(inner / rx) + 2; i++) {
    derive(w, h, bxp, byp, bxs, bys, i); e = (innerSrc - inner) ^ 2
    if (best < 0 || e < best) { best = e; bi = i }
  }
  return bxp "," byp "," bxs "," bys "," bi
}'

# RMSE of two pictures on a 0..255 scale, the first resized to the second.
rmse() {
  local size
  size="$(identify -format '%wx%h' "$2")"
  convert "$1" -resize "${size}!" "$work/resized.bmp"
  compare -metric RMSE "$work/resized.bmp" "$2" null: 2>&1 | awk '{ gsub(/[()]/, "", $2); printf "%.1f", $2 * 255 }' || true
}

printf '%-34s %-10s %8s %8s %8s %8s %8s %s\n' "panorama / case" "frame" "centre" "outer" "inner" "unwrap" "next" "found --geometry"
worst_centre=0 worst_outer=0 worst_inner=0 worst_excess=-999 total=0 failed=0 rougher=0 worst_row=""
for p in "${!panoramas[@]}"; do
  for c in "${cases[@]}"; do
    read -r w h cx cy outer inner noisy <<< "$c"
    doughnut "$work/pano$p.png" "$work/frame.jpg" "$c" 0 1
    doughnut "$work/pano$p.png" "$work/next.jpg" "$c" 3 2   # half a degree of 1800 pixels is 2.5
    total=$((total + 1))
    # True circles in pixel-centre coordinates.
    tcx=$(awk -v v="$cx" 'BEGIN { print v - 0.5 }')
    tcy=$(awk -v v="$cy" 'BEGIN { print v - 0.5 }')
    if ! found="$("$vq" ring "$work/frame.jpg" 2>/dev/null | sed -n 's/^geometry: --geometry //p')" || [ -z "$found" ]; then
      failed=$((failed + 1))
      printf '%-34s %-10s %s\n' "$(basename "${panoramas[$p]}" | cut -c1-20) ${cx},${cy} R$outer r$inner" "${w}x$h" "NOT FOUND"
      worst_row="not found"
      continue
    fi
    truth="$(awk "$awk_lib"' BEGIN { print closest('"$w, $h, $tcx, $tcy, $outer, $inner"') }')"
    read -r dc dout di <<< "$(awk "$awk_lib"' BEGIN {
      split("'"$found"'", g, ","); derive('"$w, $h"', g[1], g[2], g[3], g[4], g[5])
      printf "%.2f %.2f %.2f", sqrt((ecx - '"$tcx"') ^ 2 + (ecy - '"$tcy"') ^ 2), 100 * (n - '"$outer"') / '"$outer"', 100 * (innerSrc - '"$inner"') / '"$inner"' }')"
    "$vq" unwrap "$work/frame.jpg" "$work/u_found.bmp" --geometry "$found" >/dev/null
    "$vq" unwrap "$work/frame.jpg" "$work/u_true.bmp" --geometry "$truth" >/dev/null
    "$vq" unwrap "$work/next.jpg" "$work/u_next.bmp" --geometry "$truth" >/dev/null
    unwrap_error="$(rmse "$work/u_found.bmp" "$work/u_true.bmp")"
    next_error="$(rmse "$work/u_next.bmp" "$work/u_true.bmp")"
    printf '%-34s %-10s %7spx %7s%% %7s%% %8s %8s %s\n' \
      "$(basename "${panoramas[$p]}" | cut -c1-20) ${cx},${cy} R$outer r$inner" "${w}x$h" "$dc" "$dout" "$di" \
      "$unwrap_error" "$next_error" "$found"
    read -r worst_centre worst_outer worst_inner worst_excess bad <<< "$(awk -v dc="$dc" -v dout="$dout" -v di="$di" \
      -v u="$unwrap_error" -v nx="$next_error" -v wc="$worst_centre" -v wo="$worst_outer" -v wi="$worst_inner" \
      -v wx="$worst_excess" 'function abs(v) { return v < 0 ? -v : v }
      BEGIN { bad = (dc > 2 || abs(dout) > 2 || abs(di) > 2) + 2 * (u > nx)
              printf "%s %s %s %s %d", (dc > wc ? dc : wc), (abs(dout) > wo ? abs(dout) : wo), (abs(di) > wi ? abs(di) : wi),
                     (u - nx > wx ? u - nx : wx), bad }')"
    if [ $((bad & 1)) = 1 ]; then failed=$((failed + 1)); fi
    if [ $((bad & 2)) = 2 ]; then rougher=$((rougher + 1)); fi
  done
done
echo
echo "doughnuts: $total; not found or outside the limits: $failed;" \
  "unwrap further from the true one than the next frame: $rougher"
echo "worst: centre ${worst_centre} px, outer radius ${worst_outer} %, inner radius ${worst_inner} %," \
  "unwrap error minus next-frame difference ${worst_excess} (RMSE of 255)"
[ -z "$worst_row" ] || echo "at least one doughnut was not found"
