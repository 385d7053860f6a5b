#!/usr/bin/env bash
# A folder of movies on a Slurm cluster, one array task per movie:
#   sbatch --array=0-$(( $(ls INDIR/*.mp4 | wc -l) - 1 )) scripts/batch/slurm.sh \
#          convert INDIR OUTDIR EXT [vq arguments...]
# Each task takes the movie of its SLURM_ARRAY_TASK_ID in the folder's sorted
# list; its exit status is the job's, so `sacct` shows which failed, and
# submitting the same array again redoes only those (finished outputs are
# kept). Outside Slurm, SLURM_ARRAY_TASK_ID=N runs task N by hand.
#SBATCH --job-name=vq-batch
#SBATCH --cpus-per-task=2
#SBATCH --output=vq-batch-%A_%a.log
set -euo pipefail
here=${VQ_BATCH_DIR:-$(cd "$(dirname "$0")" && pwd)}
[ $# -ge 4 ] || { echo "usage: sbatch --array=0-N $0 convert|record INDIR OUTDIR EXT [vq arguments...]" >&2; exit 2; }
command=$1 indir=$2 outdir=$3 ext=$4
shift 4
shopt -s nullglob nocaseglob
movies=("$indir"/*.{avi,mp4,mov,mkv,webm,m4v})
[ ${#movies[@]} -gt 0 ] || { echo "$0: no movies in $indir" >&2; exit 1; }
mapfile -t movies < <(printf '%s\n' "${movies[@]}" | sort)
task=${SLURM_ARRAY_TASK_ID:?run with sbatch --array, or set SLURM_ARRAY_TASK_ID}
[ "$task" -lt ${#movies[@]} ] || { echo "$0: no movie number $task in $indir" >&2; exit 1; }
exec bash "$here/one.sh" "$command" "${movies[$task]}" "$outdir" "$ext" "$@"
