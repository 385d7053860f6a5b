#!/usr/bin/env bash
# A 3840 x 1920 H.264 movie at 30 fps (8-bit 4:2:0, a key frame every 2
# seconds) made from the sample panorama under a slow pan, then:
#   - sequential frame fetch (movie_bench, pictures converted to 32-bit pixels)
#     against `ffmpeg -threads 2 ... -f null` decoding the same file, run in
#     turn `runs` times and compared by their medians, as wall time per frame;
#   - for reference, ffmpeg converting to the same 32-bit pixels (bgr0);
#   - far jumps (one seek and a decode forward to the frame), mean of 20;
#   - the colour conversion alone, on one thread and in bands.
#   bench/movie_fetch.sh [build-dir] [seconds] [runs]   (default build/release, 60, 3)
# VQ_MOVIE_FILE names a movie made before, to skip the few minutes of encoding.
# The machine is shared: the medians of runs in turn say more than any one run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
seconds="${2:-60}"
runs="${3:-3}"
[ -x "$build/bench/movie_bench" ] || { echo "build movie_bench first" >&2; exit 2; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
movie="${VQ_MOVIE_FILE:-$dir/pano4k.mp4}"
if [ ! -f "$movie" ]; then
  ffmpeg -loglevel error -y -loop 1 -i resources/sample_panorama/vq360s.jpg \
    -vf "scale=3840:1920:flags=bicubic,scroll=horizontal=0.0005,format=yuv420p" \
    -t "$seconds" -r 30 -c:v libx264 -preset veryfast -crf 20 -g 60 -bf 3 "$movie"
fi
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$movie")
echo "movie: 3840x1920 H.264, 30 fps, $frames frames, $(du -h "$movie" | cut -f1)"

ours() {
  VQ_MOVIE_BENCH_FILE="$movie" "$build/bench/movie_bench" --benchmark_filter=SequentialFetch --benchmark_format=csv \
    2>/dev/null | awk -F, '/^"SequentialFetch/ { print $3 / 1000 }'
}
# -benchmark prints real time in seconds.
theirs() {
  ffmpeg -hide_banner -nostdin -benchmark -threads 2 -i "$movie" "$@" -f null - 2>&1 |
    sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p'
}
: >"$dir/ours"
: >"$dir/theirs"
for _ in $(seq "$runs"); do
  ours >>"$dir/ours"
  theirs >>"$dir/theirs"
done
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
o=$(median "$dir/ours")
t=$(median "$dir/theirs")
awk -v o="$o" -v t="$t" -v n="$frames" -v r="$runs" 'BEGIN {
  printf "vq sequential fetch:        %.2f ms per frame (median of %d)\n", o * 1000 / n, r
  printf "ffmpeg -threads 2, -f null: %.2f ms per frame (median of %d)\n", t * 1000 / n, r
  printf "vq / ffmpeg:                %+.1f %%\n", (o / t - 1) * 100 }'
echo "runs (s): vq $(paste -sd' ' "$dir/ours"); ffmpeg $(paste -sd' ' "$dir/theirs")"
awk -v t="$(theirs -pix_fmt bgr0)" -v n="$frames" \
  'BEGIN { printf "ffmpeg -threads 2 to bgr0:  %.2f ms per frame\n", t * 1000 / n }'

VQ_MOVIE_BENCH_FILE="$movie" "$build/bench/movie_bench" --benchmark_filter='FarJump|Convert4K' \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '
    /^"FarJump/     { printf "vq far jump:                %.1f ms (mean of 20)\n", $3 }
    /^"Convert4K\/1/ { printf "conversion, one thread:     %.2f ms per frame\n", $3 }
    /^"Convert4K\/0/ { printf "conversion, in bands:       %.2f ms per frame\n", $3 }'
