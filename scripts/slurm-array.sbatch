#!/usr/bin/env bash
# A parameter grid on a Slurm cluster as a job array: task k runs orbivex-cli with the
# flags on line k+1 of a grid file (one run per line, e.g. "--inc2 60 --ecc2 0.3").
#
#   # make the grid file, one line of flags per run:
#   for i in 40 50 60 70 80 90; do for e in 0.1 0.3 0.5; do
#       echo "--inc2 $i --ecc2 $e --Tmax 10000 --Ist 100"; done; done > grid.txt
#   # submit one task per line, at most 50 running at once:
#   sbatch --array=0-$(($(wc -l < grid.txt) - 1))%50 scripts/slurm-array.sbatch grid.txt
#
# Task k writes into runs/<k>/ (files 1_*.txt and 1_*.plt, or 2_* on a rerun: an
# existing set is never overwritten) and its summary into runs/<k>/summary.json.
# At the time limit Slurm sends SIGTERM: the run stops at its next output point, the
# files are closed with whole rows and the task ends with status 143. Exit status 2
# marks a line with refused settings, 1 a file error.
#
# Adjust the partition, the time limit and the path of orbivex-cli to your site.
#SBATCH --job-name=orbivex-grid
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem=100M
#SBATCH --time=04:00:00
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail

grid=${1:?usage: sbatch --array=0-N scripts/slurm-array.sbatch GRIDFILE [OUTDIR]}
out=${2:-runs}
cli=${ORBIVEX_CLI:-orbivex-cli}
task=${SLURM_ARRAY_TASK_ID:?not started as a job array (sbatch --array=...)}

mapfile -t lines <"$grid"
if [ "$task" -ge "${#lines[@]}" ]; then
    echo "task $task: the grid file $grid has only ${#lines[@]} lines" >&2
    exit 2
fi
# The flags of this task, split on blanks (values hold none).
read -r -a flags <<<"${lines[$task]}"

dir="$out/$task"
mkdir -p "$dir"
echo "task $task: orbivex-cli ${flags[*]} --dir $dir" >&2
# exec: orbivex-cli itself receives Slurm's signals and its status is the task's.
exec "$cli" "${flags[@]}" --dir "$dir" --stamp 1 --quiet --json >"$dir/summary.json"
