#!/usr/bin/env bash
# Sequential frame fetch against the FFmpeg command line decoding the same
# 1600x800 MJPEG movie to BGRA on one thread. Usage:
#   bench/avi_compare.sh [BUILD_DIR]     (default build/release)
# Prints CPU milliseconds per frame for both; run on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

VQ_AVI_BENCH_DIR="$dir" "$build/bench/avi_bench" --benchmark_filter='SequentialFetch/mjpeg' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null \
  | awk -F, '/_median/ { printf "vq FetchFrame:  %.2f ms CPU per frame (median of 5)\n", $4 / 50 }'

frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$dir/vq_avi_bench_mjpeg.avi")
times=()
for _ in 1 2 3 4 5; do
  # -benchmark reports the user time of the whole run; one thread for decoding and conversion.
  times+=("$(ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$dir/vq_avi_bench_mjpeg.avi" \
               -filter_threads 1 -pix_fmt bgra -f null - 2>&1 | sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p')")
done
median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 3p)
awk -v t="$median" -v n="$frames" 'BEGIN { printf "ffmpeg -threads 1: %.2f ms CPU per frame (median of 5, %d frames)\n", t * 1000 / n, n }'
