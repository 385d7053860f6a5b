#!/usr/bin/env bash
# batch_test.sh VQ SCRIPTS: the worked example of the user guide, checked.
set -uo pipefail
export VQ=$1
scripts=$2
command -v parallel >/dev/null || { echo "GNU parallel is not installed (scripts/deps.sh installs it)"; exit 77; }
command -v ffmpeg >/dev/null || { echo "no ffmpeg"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/in"
for i in 1 2 3; do
  ffmpeg -v error -f lavfi -i "testsrc=size=160x120:rate=10:duration=0.5" -c:v mjpeg "$work/in/ring$i.avi" ||
    fail "ffmpeg cannot make test movies"
done
echo "not a movie" > "$work/in/broken.avi"
geometry="--geometry 115,35,390,380,40"

# Every core: three done, one failed, and the exit status counts the failure.
bash "$scripts/parallel.sh" convert "$work/in" "$work/out" mp4 $geometry > "$work/log" 2>&1
status=$?
[ "$status" -eq 1 ] || { cat "$work/log"; fail "exit status $status, expected 1 (one failed job)"; }
for i in 1 2 3; do
  ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$work/out/ring$i.mp4" | grep -q "^h264" ||
    fail "ring$i.mp4 is not an H.264 movie"
done
[ ! -e "$work/out/broken.mp4" ] || fail "the failed job left an output"
ls -A "$work/out" | grep -q '\.tmp$' && fail "a temporary file was left"
[ "$(awk 'NR > 1 && $7 != 0' "$work/out/jobs.log" | wc -l)" -eq 1 ] || fail "the job log does not show one failure"

# Run again once the movie is mended: only that job does any work.
before=$(stat -c %Y.%s "$work"/out/ring*.mp4)
sleep 1
cp "$work/in/ring1.avi" "$work/in/broken.avi"
bash "$scripts/parallel.sh" -S : convert "$work/in" "$work/out" mp4 $geometry > "$work/log" 2>&1 ||
  { cat "$work/log"; fail "the second run failed"; }
[ -s "$work/out/broken.mp4" ] || fail "the mended job made no output"
[ "$before" = "$(stat -c %Y.%s "$work"/out/ring*.mp4)" ] || fail "finished outputs were made again"

# One Slurm array task, by hand: the second movie of the sorted list.
SLURM_ARRAY_TASK_ID=1 bash "$scripts/slurm.sh" convert "$work/in" "$work/slurm" mkv $geometry > "$work/log" 2>&1 ||
  { cat "$work/log"; fail "the Slurm task failed"; }
[ "$(ls "$work/slurm")" = "ring1.mkv" ] || fail "the Slurm task wrote $(ls "$work/slurm")"
SLURM_ARRAY_TASK_ID=9 bash "$scripts/slurm.sh" convert "$work/in" "$work/slurm" mkv > /dev/null 2>&1 &&
  fail "a task past the list succeeded"
echo "batch example: ok"
