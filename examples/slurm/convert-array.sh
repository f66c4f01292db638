#!/bin/bash
# Converts the PDFs of a folder (or one PDF) with a Slurm job array: array task I of N runs
# ostrel-convert on shard I of N, so the tasks together write exactly the files of one
# unsharded run. Files that exist are kept (--if-exists skip), so a cancelled or failed task,
# or the whole array, can simply be submitted again.
#
#   sbatch --array=0-(N-1) convert-array.sh IN OUT [ostrel-convert options]
#   sbatch --array=0-7 --cpus-per-task=8 convert-array.sh scans/ images/ -r 300 -t png
#
# ostrel-convert is taken from PATH. It runs with -j set to the task's CPUs when the job asks
# for them (--cpus-per-task) and the options give no -j. To submit again only some tasks of an
# N-task array, give N: sbatch --array=2,5 --export=ALL,OSTREL_SHARDS=8 convert-array.sh ...
#
#SBATCH --job-name=ostrel-convert
#SBATCH --ntasks=1
#SBATCH --output=ostrel-convert-%A_%a.out
# The CPUs of each array task (ostrel-convert's worker processes); by default one.
##SBATCH --cpus-per-task=8
set -u

# Under Slurm $0 is the spooled copy, so messages use the script's own name.
me=convert-array.sh
usage() {
  echo "$me: $1" >&2
  echo "usage: sbatch --array=0-(N-1) $me IN OUT [ostrel-convert options]" >&2
  echo "  IN is a PDF or a folder of PDFs, OUT the output folder that all tasks share" >&2
  exit 2
}

(($# >= 2)) || usage "missing IN and OUT"
in=$1 out=$2
shift 2
if [ -z "$in" ] || [ -z "$out" ]; then usage "IN and OUT must not be empty"; fi

id=${SLURM_ARRAY_TASK_ID:-}
if [ -z "$id" ] || [ -z "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
  usage "not a task of a job array: submit it with sbatch --array=0-(N-1)"
fi
if [ -n "${OSTREL_SHARDS:-}" ]; then
  shards=$OSTREL_SHARDS
  if ! [[ $shards =~ ^[1-9][0-9]*$ ]] || ((id >= shards)); then
    usage "OSTREL_SHARDS=$shards does not cover array task $id"
  fi
else
  # Without OSTREL_SHARDS the array must be 0-(N-1): any other set of task ids would cut the
  # work into the wrong shards.
  shards=$SLURM_ARRAY_TASK_COUNT
  if [ "${SLURM_ARRAY_TASK_MIN:-0}" != 0 ] || [ "${SLURM_ARRAY_TASK_MAX:-}" != $((shards - 1)) ]; then
    usage "the array's task ids are not 0-$((shards - 1)); to run some tasks of an N-task array again, give N with --export=ALL,OSTREL_SHARDS=N"
  fi
fi

# OUT, the shard and --if-exists belong to this script; the progress may be chosen.
jobs=0 progress=0
for a in "$@"; do
  case $a in
    --) break ;;
    -o* | --output | --output=* | --shard | --shard=* | --if-exists | --if-exists=*)
      usage "$a is set by this script (OUT, the task's shard, --if-exists skip)" ;;
    -j* | --jobs | --jobs=*) jobs=1 ;;
    --progress | --progress=*) progress=1 ;;
  esac
done

command -v ostrel-convert >/dev/null || {
  echo "$me: ostrel-convert is not on PATH ($PATH)" >&2
  exit 127
}

args=(--shard "$id/$shards" --if-exists skip -o "$out")
((progress)) || args+=(--progress none)
((jobs)) || [ -z "${SLURM_CPUS_PER_TASK:-}" ] || args+=(-j "$SLURM_CPUS_PER_TASK")
echo "${SLURM_ARRAY_JOB_ID:-?}_$id on $(uname -n): ostrel-convert ${args[*]} $* $in" >&2
exec ostrel-convert "${args[@]}" "$@" "$in"
