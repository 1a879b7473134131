#!/usr/bin/env bash
# A population on a Slurm cluster as a job array: task K of N runs every N-th row of
# the table from row K into its own results file, part-K-of-N.csv; join them afterwards
# (batch-merge refuses to join an array with parts missing).
#
#   scripts/make-population 10000 population.csv
#   sbatch --array=0-15 scripts/slurm-population.sbatch population.csv results
#   # when all tasks are done:
#   orbivex-cli batch-merge population-results.csv results/part-*-of-16.csv
#
# A task killed at its time limit (or requeued) continues where it stopped: rows
# already in its results file are skipped. Adjust the partition, the time limit and the
# path of orbivex-cli to your site.
#SBATCH --job-name=orbivex-population
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
#SBATCH --mem=500M
#SBATCH --time=04:00:00
# B: to the batch shell, which exec makes orbivex-cli itself; without B: Slurm signals
# only job steps (srun), and a program started directly by the script gets nothing.
#SBATCH --signal=B:TERM@60
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail

table=${1:?usage: sbatch --array=0-N scripts/slurm-population.sbatch TABLE [OUTDIR]}
out=${2:-results}
cli=${ORBIVEX_CLI:-orbivex-cli}
task=${SLURM_ARRAY_TASK_ID:?not started as a job array (sbatch --array=...)}
count=${SLURM_ARRAY_TASK_COUNT:?not started as a job array}
mkdir -p "$out"
exec "$cli" batch "$table" --part "$task/$count" --jobs "${SLURM_CPUS_PER_TASK:-1}" --out "$out/part-$task-of-$count.csv"
