#!/usr/bin/env bash
# How many of a movie's frames reach the screen, as a user sees it on a busy
# two-core machine: panorec and panoview play a 25 fps and a 30 fps movie on a
# virtual display with a window manager while a busy loop keeps one core
# loaded. Prints, per program and movie, the viewer's own playback line: the
# pictures rendered per second (a new movie picture each), the pictures
# skipped and the longest time one picture stayed on screen.
#   bench/playback_pacing.sh [build-dir] [seconds]
set -euo pipefail
build="${1:-build/release}"
seconds="${2:-20}"  # a multiple of 5: the viewers print a line every 5 s
for p in panorec panoview; do
  [ -x "$build/programs/$p/$p" ] || { echo "build $p first: scripts/build.sh release $p" >&2; exit 2; }
done
for tool in Xvfb openbox xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install xvfb openbox xdotool ffmpeg)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# Frame-numbered panoramas with sound: testsrc draws the frame's number.
for rate in 25 30; do
  ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=1600x800:rate=$rate" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 40 -vf format=yuvj420p \
    -c:v mjpeg -q:v 4 -c:a pcm_s16le -ac 2 "$work/numbered_$rate.avi"
done

source "$(dirname "$0")/x11.sh"

# One core kept busy, as another user's job would.
( while :; do :; done ) &
burner=$!

for program in panorec panoview; do
  for rate in 25 30; do
    VQ_PLAYBACK_STATS=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
      "$build/programs/$program/$program" "$work/numbered_$rate.avi" 2>"$work/stats.txt" &
    pid=$!
    sleep 2
    panel=$(xdotool search --pid "$pid" --onlyvisible --name . | head -1)
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    # Power On, where each panel has it.
    if [ "$program" = panorec ]; then xdotool mousemove $((X + 236)) $((Y + 78)) click 1
    else xdotool mousemove $((X + 418)) $((Y + 227)) click 1; fi
    sleep $((seconds + 8))
    echo "$program, $rate fps, load $(cut -d' ' -f1 /proc/loadavg):"
    # The first line covers the start-up.
    grep "playback:" "$work/stats.txt" | tail -n +2 | head -"$((seconds / 5))" |
      sed -E 's/.*; ([0-9.]+) pictures\/s, ([0-9]+) pictures skipped, longest hold ([0-9]+) ms/\1 \2 \3/' |
      awk -v rate="$rate" '{ n++; pics += $1; skips += $2; if ($3 > hold) hold = $3 }
        END { if (n) printf "  %.1f of %d pictures/s, %d skipped, longest hold %d ms over %d s\n",
              pics / n, rate, skips, hold, 5 * n; else print "  no playback lines" }'
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
done
kill "$burner"
