#!/usr/bin/env bash
# One long run on a Slurm cluster that outlives the wall-time limit: Slurm sends SIGTERM
# two minutes before the limit, the run stops at its next output point with a
# checkpoint, and the job requeues itself; the next start continues from the
# checkpoint (--resume) and appends to the same files, byte for byte as if the run
# had never stopped.
#
#   sbatch scripts/slurm-resume.sbatch runs/long "--inc2 65 --Tmax 1000000 --Ist 1000"
#
# Adjust the partition, the time limit and the path of orbivex-cli to your site.
#SBATCH --job-name=orbivex-long
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem=100M
#SBATCH --time=04:00:00
#SBATCH --signal=TERM@120
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=slurm-%j.out
set -uo pipefail

dir=${1:?usage: sbatch scripts/slurm-resume.sbatch DIR "FLAGS"}
read -r -a flags <<<"${2:-}"
cli=${ORBIVEX_CLI:-orbivex-cli}
mkdir -p "$dir"

# A fixed stamp, so that every start knows the run's files.
if [ -f "$dir/1_checkpoint.bin" ]; then
    "$cli" --resume 1 --dir "$dir" --checkpoint-every 600 --quiet --json >>"$dir/summary.jsonl"
else
    "$cli" "${flags[@]}" --stamp 1 --dir "$dir" --checkpoint-every 600 --quiet --json >>"$dir/summary.jsonl"
fi
status=$?
# Stopped by the warning signal before the limit: start again from the checkpoint.
if [ "$status" -eq 143 ]; then
    scontrol requeue "$SLURM_JOB_ID"
fi
exit "$status"
