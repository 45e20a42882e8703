#!/bin/bash
# De-noise every recording of a folder with a Slurm array job: task K of N
# takes the inputs whose position in the sorted list is K mod N, so the
# tasks need no coordination and each input is done exactly once.
#
#   sbatch --array=0-15 tools/slurm/denoise-array.sbatch /data/in /data/out
#
# Extra options for wavelet-denoise go in WD_OPTIONS, for example
#   WD_OPTIONS="-w db3 -t bayes" sbatch --array=0-15 ... (sbatch passes the
# environment on). Each task writes its own report beside the outputs;
# a task that fails exits 1 and can be re-run alone: outputs that exist
# already are refused (add --force to WD_OPTIONS to redo them).
#SBATCH --job-name=wavelet-denoise
#SBATCH --cpus-per-task=4
#SBATCH --mem=2G
#SBATCH --time=04:00:00
#SBATCH --output=wavelet-denoise-%A_%a.log
set -euo pipefail

in_dir=${1:?usage: sbatch --array=0-(N-1) denoise-array.sbatch IN_DIR OUT_DIR}
out_dir=${2:?usage: sbatch --array=0-(N-1) denoise-array.sbatch IN_DIR OUT_DIR}
: "${SLURM_ARRAY_TASK_ID:?submit as an array job: sbatch --array=0-(N-1) ...}"
program=${WAVELET_DENOISE:-wavelet-denoise}

# The shard of this task: positions within the array, whatever its first id.
first=${SLURM_ARRAY_TASK_MIN:-0}
count=${SLURM_ARRAY_TASK_COUNT:-$(( ${SLURM_ARRAY_TASK_MAX:?} - first + 1 ))}
shard=$(( SLURM_ARRAY_TASK_ID - first ))

# Every task lists the same folder; wavelet-denoise sorts the names itself.
mapfile -d '' inputs < <(find "$in_dir" -maxdepth 1 -type f \
    \( -iname '*.wav' -o -iname '*.flac' -o -iname '*.aif' -o -iname '*.aiff' \) -print0)
if (( ${#inputs[@]} == 0 )); then
    echo "no recordings in $in_dir" >&2
    exit 1
fi
mkdir -p "$out_dir"

# -j: the cores Slurm gave this task. Progress lines go to the task's log.
# shellcheck disable=SC2086
exec "$program" ${WD_OPTIONS:-} -j "${SLURM_CPUS_PER_TASK:-1}" \
    --shard "$shard/$count" \
    --report "$out_dir/report-$shard-of-$count.json" \
    -d "$out_dir" -- "${inputs[@]}"
