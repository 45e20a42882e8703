#!/bin/bash
# Submits the array job over a fixed list, sized for the partition:
#
#   tools/slurm/submit.sh LIST OUT_DIR [N [SBATCH_OPTION...]]
#
# N shards (default: one per 50 inputs, at least 1); more shards than the
# cluster's MaxArraySize (or 1000) are spread over fewer tasks
# (WD_SHARDS_PER_TASK). CPUs per task: the smallest node of the partition
# (PARTITION, or the default one), or 2 when sinfo cannot tell. Memory:
# sized from the block size (-N of WD_OPTIONS, or the program's choice for
# its depth -J) and the threads.
# Logs go to OUT_DIR/logs, appended to on requeue. Further options go to
# sbatch (a --time within the partition's MaxTime, for example). Prints the
# job id.
set -euo pipefail
usage="usage: submit.sh LIST OUT_DIR [N [SBATCH_OPTION...]]"
list=${1:?$usage}
out_dir=${2:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
inputs=$(grep -c . "$list" || true)
if (( inputs == 0 )); then
    echo "submit.sh: $list names no inputs" >&2
    exit 1
fi
shards=${3:-$(( (inputs + 49) / 50 ))}
shift $(( $# < 3 ? $# : 3 ))

partition_args=()
[ -n "${PARTITION:-}" ] && partition_args=(--partition="$PARTITION")
cpus=$(sinfo -h ${PARTITION:+-p "$PARTITION"} -o '%c' 2>/dev/null | sort -n | head -n 1 || true)
[[ "$cpus" =~ ^[0-9]+$ ]] && (( cpus > 0 )) || cpus=2

# Per thread a few blocks of 2^N doubles for each of up to 8 channels, with
# the transform's work space: about 16 copies; plus the program itself. N is
# -N of WD_OPTIONS, or what the program picks by itself: about J + 9 for the
# default wavelet (16 at the default depth 7), never below 14.
levels=7
if [[ " ${WD_OPTIONS:-} " =~ [[:space:]](-J|--levels)[[:space:]=]?([0-9]+) ]]; then
    levels=${BASH_REMATCH[2]}
fi
block_pow=$(( levels + 9 > 14 ? levels + 9 : 14 ))
if [[ " ${WD_OPTIONS:-} " =~ [[:space:]](-N|--block-pow)[[:space:]=]?([0-9]+) ]]; then
    block_pow=${BASH_REMATCH[2]}
fi
mem_mb=$(( 64 + (cpus * 8 * 16 * 8 * (1 << block_pow)) / (1 << 20) ))

max_array=$(scontrol show config 2>/dev/null | awk '$1 == "MaxArraySize" {print $3}' || true)
[[ "$max_array" =~ ^[0-9]+$ ]] || max_array=1001
per_task=$(( (shards + max_array - 2) / (max_array - 1) ))
tasks=$(( (shards + per_task - 1) / per_task ))

mkdir -p "$out_dir/logs" "$out_dir/reports"
WD_SHARDS_PER_TASK=$per_task sbatch --parsable "${partition_args[@]}" \
    --array=0-$(( tasks - 1 )) --cpus-per-task="$cpus" --mem="${mem_mb}M" \
    --open-mode=append --output="$out_dir/logs/wavelet-denoise-%A_%a.log" \
    --export=ALL,WD_SHARDS_PER_TASK="$per_task" "$@" \
    "$here/denoise-array.sbatch" "$list" "$out_dir" "$shards"
