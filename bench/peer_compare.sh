#!/usr/bin/env bash
# Ours beside the peers on the same movies, alternating runs, medians of
# several, each figure with the load average it was taken at:
#  - playback: panorec playing a 3840 x 1920 H.264 30 fps movie in its
#    480 x 360 picture against mpv showing the same movie through its v360
#    filter (equirectangular to flat, bilinear, 480 x 360) in an X11 window.
#    Both draw into a window of the same virtual display with software
#    output (mpv --vo=x11: no GPU here, and --vo=null would skip the drawing
#    we pay for); mpv holds one view, ours turns all the time, as a user
#    sees it. CPU % of one core over a window after the start-up, and the
#    pictures skipped (ours) or dropped (mpv).
#  - the 1920 x 1080 HIGH render on one render thread and on all of them
#    (engine_bench: wall and process CPU time).
#  - vq record with a fixed view, 1600 x 800 MJPEG with sound to 400 x 300
#    MJPEG, against FFmpeg's v360 with the same encode.
#  - vq convert against the FFmpeg remap pipeline (bench/converter_bench.sh).
#
#   bench/peer_compare.sh [build-dir] [runs]
# VQ_PEER_DIR keeps the movies between calls (the 4K one takes a while to
# make); VQ_PEER_SECONDS sets the playback window (default 10); VQ_PEER_ONLY
# runs one part: playback, render, record or convert.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${2:-3}"
seconds="${VQ_PEER_SECONDS:-10}"
only="${VQ_PEER_ONLY:-}"
for tool in Xvfb openbox xdotool ffmpeg mpv python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install xvfb openbox xdotool ffmpeg mpv)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
movies="${VQ_PEER_DIR:-$work}"
mkdir -p "$movies"

load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print "-" }'; }
# CPU time of a process and its threads, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
cpu_percent() {  # pid: % of one core over $seconds
  local before after
  before=$(ticks "$1")
  sleep "$seconds"
  after=$(ticks "$1")
  echo $(( (after - before) * 100 / $(getconf CLK_TCK) / seconds ))
}

# --- playback -----------------------------------------------------------
if [ -z "$only" ] || [ "$only" = playback ]; then
  panorec="$build/programs/panorec/panorec"
  [ -x "$panorec" ] || { echo "build panorec first: scripts/build.sh release panorec" >&2; exit 2; }
  movie4k="$movies/pano_3840x1920_30.mp4"
  [ -s "$movie4k" ] || ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=3840x1920:rate=30" -t 60 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p "$movie4k"
  source "$(dirname "$0")/x11.sh"
  # The vertical field of view of a 96-degree-wide 480 x 360 flat view.
  v_fov=$(awk 'BEGIN { pi = atan2(0, -1); print 2 * atan2(sin(48 * pi / 180) / cos(48 * pi / 180) * 0.75, 1) * 180 / pi }')
  ours=() theirs=() skipped=() dropped=()
  for ((run = 1; run <= runs; run++)); do
    VQ_PLAYBACK_STATS=1 SDL_AUDIODRIVER=dummy "$panorec" "$movie4k" 2>"$work/stats.txt" &
    pid=$!
    sleep 2
    panel=$(xdotool search --pid "$pid" --onlyvisible --name . | head -1)
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    xdotool mousemove $((X + 236)) $((Y + 78)) click 1  # Power On
    sleep 8
    ours+=("$(cpu_percent "$pid")")
    sleep 1
    # Pictures skipped in the playback lines that cover the window.
    skipped+=("$(grep "playback:" "$work/stats.txt" | tail -n +3 |
      sed -nE 's/.* ([0-9]+) pictures skipped.*/\1/p' | awk '{ s += $1 } END { print s + 0 }')")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "  run $run: panorec ${ours[-1]}% (load $(load))"

    mpv --no-config --really-quiet --vo=x11 --no-audio --hwdec=no --loop-file=inf --geometry=480x360 \
      --input-ipc-server="$work/mpv.sock" \
      --vf="v360=input=e:output=flat:h_fov=96:v_fov=$v_fov:w=480:h=360:interp=linear" "$movie4k" &
    pid=$!
    sleep 10
    theirs+=("$(cpu_percent "$pid")")
    dropped+=("$(python3 - "$work/mpv.sock" <<'PY'
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b'{"command": ["get_property", "frame-drop-count"]}\n')
print(json.loads(s.recv(4096).split(b"\n")[0]).get("data", "?"))
PY
)")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "  run $run: mpv ${theirs[-1]}% (load $(load))"
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  echo "4K H.264 30 fps, 480x360 picture, median of $runs: panorec $a% CPU (${skipped[*]} pictures skipped)," \
       "mpv v360 $b% (${dropped[*]} dropped), ours/mpv $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')," \
       "load $(load)"
fi

# --- the 1920 x 1080 HIGH render ------------------------------------------
if [ -z "$only" ] || [ "$only" = render ]; then
  # Medians need two repetitions at least.
  "$build/bench/engine_bench" --benchmark_filter='BM_RenderThreads' --benchmark_repetitions=$((runs > 1 ? runs : 2)) \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, -v load="$(load)" '/_median/ { split($1, n, "/"); printf "1920x1080 HIGH render, %s: wall %.1f ms, CPU %.1f ms\n", n[2], $3, $4 }
      END { print "  (load " load ")" }'
fi

# Prints "wall user+system" seconds of a command.
seconds_of() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" > /dev/null 2>&1; } 2>&1 | awk '{ print $1, $2 + $3 }'
}

# --- vq record with a fixed view against FFmpeg v360 ----------------------
if [ -z "$only" ] || [ "$only" = record ]; then
  vq="$build/programs/vq/vq"
  pano="$movies/pano_1600x800_sound.avi"
  [ -s "$pano" ] || ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1600x800:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 10 -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2 "$pano"
  v_fov=$(awk 'BEGIN { pi = atan2(0, -1); print 2 * atan2(sin(40 * pi / 180) / cos(40 * pi / 180) * 0.75, 1) * 180 / pi }')
  ours=() theirs=()
  for ((run = 1; run <= runs; run++)); do
    read -r wall cpu < <(seconds_of "$vq" record "$pano" "$work/vq.avi" --pan 30 --tilt 0 --fov 80 --size 400x300 \
      --mode high --codec mjpeg --quality 90)
    ours+=("$wall")
    read -r wall cpu < <(seconds_of ffmpeg -hide_banner -loglevel error -y -i "$pano" \
      -vf "v360=input=e:output=flat:yaw=30:h_fov=80:v_fov=$v_fov:w=400:h=300:interp=linear" \
      -c:v mjpeg -q:v 4 -pix_fmt yuvj420p -c:a pcm_s16le -f avi "$work/ffmpeg.avi")
    theirs+=("$wall")
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  echo "record, fixed view, 1600x800 MJPEG + sound to 400x300 MJPEG, median of $runs: vq ${a} s, ffmpeg v360 ${b} s," \
       "speed ours/ffmpeg $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }'), load $(load)"
fi

# --- vq convert against the FFmpeg remap pipeline -------------------------
if [ -z "$only" ] || [ "$only" = convert ]; then
  for ((run = 1; run <= runs; run++)); do
    bash bench/converter_bench.sh "$build/programs/vq/vq"
  done | awk -v runs="$runs" -v load="$(load)" '
    /^vq convert/ { ours[++n] = $3 } /^ffmpeg remap/ { theirs[++m] = $3 }
    function med(a, k,   i, j, t) { for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
    END { a = med(ours, n); b = med(theirs, m)
          printf "convert 640x480 doughnut, median of %d: vq %s frames/s, ffmpeg remap %s frames/s, ours/ffmpeg %.2f, load %s\n",
                 runs, a, b, a / b, load }'
fi
