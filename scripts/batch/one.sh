#!/usr/bin/env bash
# One job of a batch: `vq COMMAND IN OUTDIR/NAME.EXT [ARGS...]` for one movie.
#   scripts/batch/one.sh convert|record IN OUTDIR EXT [vq arguments...]
# The output appears only when it is complete (vq writes a new file beside it
# and renames it at the end), so a job that fails or is killed leaves no half
# file. A finished output is not made again: running a batch again redoes
# exactly the jobs that failed. The exit status is vq's: 0 done, non-zero failed.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 convert|record IN OUTDIR EXT [vq arguments...]" >&2; exit 2; }
command=$1 in=$2 outdir=$3 ext=$4
shift 4
vq=${VQ:-vq}
name=$(basename -- "$in")
out="$outdir/${name%.*}.$ext"
if [ -s "$out" ]; then
  echo "$out: already there" >&2
  exit 0
fi
mkdir -p -- "$outdir"
exec "$vq" "$command" "$in" "$out" "$@"
