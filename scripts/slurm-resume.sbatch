#!/usr/bin/env bash
# One long run on a Slurm cluster that outlives the wall-time limit: two minutes before
# the limit Slurm sends SIGUSR1 to this script, which passes it on to the run as SIGTERM;
# the run stops at its next output point with a checkpoint, and the job requeues
# itself; the next start continues from the checkpoint (--resume) and appends to the
# same files, byte for byte as if the run had never stopped.
#
#   sbatch scripts/slurm-resume.sbatch runs/long "--inc2 65 --Tmax 1000000 --Ist 1000"
#
# The files are named by the job id (runs/long/<jobid>_taei.txt, ...), which a requeued
# job keeps, so every start finds the run's files; each start appends its JSON summary
# to runs/long/summary.jsonl. A start killed before its first checkpoint (node failure,
# preemption) leaves rows nothing can continue: the next start removes them and begins
# afresh under the same stamp. A SIGTERM to the whole job (scancel, the limit itself)
# stops the run with a checkpoint too, but does not requeue: `scontrol requeue JOBID`
# continues it. ORBIVEX_CHECKPOINT_EVERY sets the seconds between checkpoints (600).
#
# Adjust the partition, the time limit and the path of orbivex-cli to your site.
#SBATCH --job-name=orbivex-long
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem=100M
#SBATCH --time=04:00:00
# B: the warning goes to this shell only: Slurm signals no process started directly by
# a batch script otherwise. USR1, not TERM, because at the limit itself (or on scancel)
# every process gets SIGTERM, and a run given a second SIGTERM ends at once.
#SBATCH --signal=B:USR1@120
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=slurm-%j.out
set -uo pipefail

dir=${1:?usage: sbatch scripts/slurm-resume.sbatch DIR "FLAGS"}
read -r -a flags <<<"${2:-}"
cli=${ORBIVEX_CLI:-orbivex-cli}
every=${ORBIVEX_CHECKPOINT_EVERY:-600}
# Every task of an array has a job id of its own, and a requeued job keeps it.
stamp=${SLURM_JOB_ID:?not started by sbatch (SLURM_JOB_ID is not set)}
[[ $stamp =~ ^[0-9]+$ ]] || { echo "slurm-resume: job id '$stamp' is not a number" >&2; exit 2; }
stamp=$((10#$stamp))
mkdir -p "$dir" || exit 1

# SIGTERM to the whole job must not end this shell before the requeue below; the run
# takes it itself and stops at its next output point.
trap : TERM
run=
warned=
trap 'warned=1; [ -n "$run" ] && kill -TERM "$run" 2>/dev/null' USR1

if [ -f "$dir/${stamp}_checkpoint.bin" ]; then
    echo "slurm-resume: job $stamp resumes run $stamp in $dir"
    "$cli" --resume "$stamp" --dir "$dir" --checkpoint-every "$every" --quiet --json >>"$dir/summary.jsonl" &
else
    # orbivex-cli never reuses a taken stamp, so the files of a start killed before its
    # first checkpoint have to go for this start to get the job's stamp.
    shopt -s nullglob
    stale=("$dir/${stamp}_"*)
    shopt -u nullglob
    if [ "${#stale[@]}" -gt 0 ]; then
        echo "slurm-resume: job $stamp removes the files of a start killed before its first checkpoint: ${stale[*]##*/}"
        rm -f -- "${stale[@]}" || exit 1
    fi
    echo "slurm-resume: job $stamp starts run $stamp in $dir"
    "$cli" "${flags[@]}" --stamp "$stamp" --dir "$dir" --checkpoint-every "$every" --quiet --json >>"$dir/summary.jsonl" &
fi
# In the background, so that a signal interrupts the wait and its trap runs at once;
# wait again until the run itself has ended.
run=$!
[ -n "$warned" ] && kill -TERM "$run" 2>/dev/null
while :; do
    wait "$run"
    status=$?
    kill -0 "$run" 2>/dev/null || break
done
# Stopped by the warning before the limit: start again from the checkpoint. Stopped by
# a SIGTERM to the whole job (scancel, or the limit reached) the job ends, else a
# cancelled job would come back.
if [ "$status" -eq 143 ] && [ -n "$warned" ]; then
    scontrol requeue "$SLURM_JOB_ID"
fi
exit "$status"
