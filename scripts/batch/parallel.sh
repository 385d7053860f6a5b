#!/usr/bin/env bash
# A folder of movies on every core of this machine, or of several, with GNU
# parallel:
#   scripts/batch/parallel.sh [-S LOGINS] convert|record INDIR OUTDIR EXT [vq arguments...]
# -S: GNU parallel's --sshlogin list, e.g. "8/alice@node1,8/alice@node2,:"
#     (":" is this machine). The folders must be the same paths on every
#     machine (a shared file system) and `vq` installed on each.
# Writes OUTDIR/jobs.log (GNU parallel's job log: one line per movie with its
# exit status). The exit status is the number of failed jobs (0: all done);
# run the same line again to redo only those.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
logins=()
if [ "${1:-}" = "-S" ]; then
  logins=(--sshlogin "$2")
  shift 2
fi
[ $# -ge 4 ] || { echo "usage: $0 [-S LOGINS] convert|record INDIR OUTDIR EXT [vq arguments...]" >&2; exit 2; }
command=$1 indir=$2 outdir=$3 ext=$4
shift 4
mkdir -p -- "$outdir"
shopt -s nullglob nocaseglob
movies=("$indir"/*.{avi,mp4,mov,mkv,webm,m4v})
[ ${#movies[@]} -gt 0 ] || { echo "$0: no movies in $indir" >&2; exit 1; }
# --halt never: one bad movie does not stop the others.
exec parallel --will-cite "${logins[@]}" --halt never --joblog "$outdir/jobs.log" --env VQ \
  bash "$here/one.sh" "$command" {} "$outdir" "$ext" "$@" ::: "${movies[@]}"
