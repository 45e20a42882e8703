#!/bin/bash
# One task of a Slurm array job that de-noises a fixed list of recordings.
#
# The list is made once, at submission (see make-list.sh), so every task
# agrees on it whenever it starts. The list is cut into N shards by
# position (shard K holds the names at positions K, K+N, K+2N, ...); array
# task K takes shard K, or shards K*S ... K*S+S-1 with WD_SHARDS_PER_TASK=S
# when the array would be longer than Slurm's limit (MaxArraySize, 1001 by
# default). Submit through submit.sh, which sizes CPUs and memory and puts
# the logs beside the outputs:
#
#   tools/slurm/submit.sh LIST OUT_DIR N
#
# or by hand:
#
#   sbatch --array=0-15 --output=OUT_DIR/logs/%A_%a.log \
#       tools/slurm/denoise-array.sbatch LIST OUT_DIR 16
#
# Outputs that exist already count as done (--skip-existing), so a requeued
# or re-submitted task redoes only what is missing; re-run failed tasks
# with the same LIST and N:  sbatch --array=3,7 ... LIST OUT_DIR 16.
# Each attempt writes its own report,
# OUT_DIR/reports/report-JOB_TASK-ATTEMPT.jsonl; check the batch with
#   wavelet-denoise merge-reports --inputs-from LIST OUT_DIR/reports/*.jsonl
#
# Extra options for wavelet-denoise go in WD_OPTIONS (sbatch passes the
# environment on); WAVELET_DENOISE names the program when it is not on the
# PATH. The defaults below are what submit.sh overrides.
#SBATCH --job-name=wavelet-denoise
#SBATCH --cpus-per-task=2
#SBATCH --mem=256M
#SBATCH --time=04:00:00
#SBATCH --open-mode=append
#SBATCH --requeue
set -euo pipefail

usage="usage: sbatch --array=0-(N-1) denoise-array.sbatch LIST OUT_DIR N"
list=${1:?$usage}
out_dir=${2:?$usage}
shards=${3:?$usage}
: "${SLURM_ARRAY_TASK_ID:?submit as an array job: $usage}"
program=${WAVELET_DENOISE:-wavelet-denoise}
per_task=${WD_SHARDS_PER_TASK:-1}

stamp() { date -u +%Y-%m-%dT%H:%M:%SZ; }
attempt=${SLURM_RESTART_COUNT:-0}
job=${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-0}}
first=$(( SLURM_ARRAY_TASK_ID * per_task ))
last=$(( first + per_task - 1 ))
if (( last >= shards )); then last=$(( shards - 1 )); fi
if (( first > last )); then
    echo "$(stamp) task $SLURM_ARRAY_TASK_ID: no shard left (N=$shards, $per_task per task)"
    exit 0
fi
mkdir -p "$out_dir/reports"
report="$out_dir/reports/report-${job}_${SLURM_ARRAY_TASK_ID}-${attempt}.jsonl"
echo "$(stamp) task $SLURM_ARRAY_TASK_ID attempt $attempt on $(hostname): shards $first-$last of $shards"

# -j: the cores Slurm gave this task. Progress lines go to the log.
status=0
# shellcheck disable=SC2086
"$program" ${WD_OPTIONS:-} -j "${SLURM_CPUS_PER_TASK:-2}" --skip-existing \
    --inputs-from "$list" --shard "$first-$last/$shards" \
    --report "$report" -d "$out_dir" || status=$?
echo "$(stamp) task $SLURM_ARRAY_TASK_ID attempt $attempt: exit $status"
exit "$status"
