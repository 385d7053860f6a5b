#!/usr/bin/env bash
# A 3840 x 1920 H.264 movie at 30 fps (8-bit 4:2:0, a key frame every 2
# seconds) made from the sample panorama under a slow pan, then:
#   - sequential frame fetch (movie_bench) against `ffmpeg -threads 2 ... -f null`
#     decoding the same file, both as wall time per frame;
#   - far jumps (one seek and a decode forward to the frame), median time.
#   bench/movie_fetch.sh [build-dir] [seconds]      (default build/release, 60)
# Encoding the movie takes a few minutes on two cores; run on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
seconds="${2:-60}"
[ -x "$build/bench/movie_bench" ] || { echo "build movie_bench first" >&2; exit 2; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
movie="$dir/pano4k.mp4"
ffmpeg -loglevel error -y -loop 1 -i resources/sample_panorama/vq360s.jpg \
  -vf "scale=3840:1920:flags=bicubic,scroll=horizontal=0.0005,format=yuv420p" \
  -t "$seconds" -r 30 -c:v libx264 -preset veryfast -crf 20 -g 60 -bf 3 "$movie"
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$movie")
echo "movie: 3840x1920 H.264, 30 fps, $frames frames, $(du -h "$movie" | cut -f1)"

VQ_MOVIE_BENCH_FILE="$movie" "$build/bench/movie_bench" --benchmark_format=csv 2>/dev/null |
  awk -F, -v n="$frames" '
    /^"SequentialFetch/ { printf "vq sequential fetch: %.2f ms per frame (%.1f frames per second)\n", $3 / n, n * 1000 / $3 }
    /^"FarJump/         { printf "vq far jump:         %.1f ms (mean of 20)\n", $3 }'

# -benchmark prints real time; decoding with two threads, no conversion.
real=$(ffmpeg -hide_banner -nostdin -benchmark -threads 2 -i "$movie" -f null - 2>&1 |
  sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
awk -v t="$real" -v n="$frames" 'BEGIN { printf "ffmpeg -threads 2:   %.2f ms per frame\n", t * 1000 / n }'
