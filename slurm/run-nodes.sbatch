#!/bin/bash
#SBATCH --job-name=kovel-run
#SBATCH --ntasks-per-node=1
#SBATCH --exclusive
#
# Runs a solver on every node of a Slurm job, each within the limit of that
# node's own calibration (as calibrate-nodes.sbatch wrote it), with kovel
# run, and checks each run against its report.
#
#   sbatch [--nodes=N | --nodelist=...] [--partition=...] \
#     run-nodes.sbatch DIR NURSES -- SOLVER [ARGS...]
#
# Each node runs `kovel run --report DIR/<node>.json --nurses NURSES
# --record DIR/<node>.run.json -- SOLVER ARGS`; its output appears in the
# job's output with the node's name before each line. Then `kovel
# check-run` checks each record against its node's report. An argument
# "{node}" in SOLVER ARGS becomes the node's name, so that each node can
# write a file of its own.
#
# Exit status: 0 when every node ran the solver and its run complies (it
# may have been stopped at its limit: the record and the job's output say
# so), 1 when a node could not run it or a run does not comply (each named),
# 2 for a usage error.
#
# kovel is taken from the KOVEL environment variable, else from PATH, else
# from the bin/ beside the share/ that holds this script.
set -uo pipefail

me=run-nodes
say() { printf '%s: %s\n' "$me" "$*"; }
die() {
  say "$1" >&2
  exit "${2:-1}"
}
usage() { die "usage: sbatch [--nodes=N] run-nodes.sbatch DIR NURSES -- SOLVER [ARGS...]" 2; }

[ $# -ge 4 ] && [ "$3" = -- ] || usage
dir=$1
nurses=$2
shift 3
[ -n "$dir" ] && [ -n "$1" ] || usage
[[ "$nurses" =~ ^[1-9][0-9]*$ ]] || die "NURSES must be a whole number such as 120, not '$nurses'" 2
[ -n "${SLURM_JOB_ID:-}" ] || die "not in a Slurm job: submit this script with sbatch" 2
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac
[ -d "$dir" ] || die "no directory $dir: calibrate the nodes into it first (calibrate-nodes.sbatch)"

scriptpath() {
  local command
  command=$(squeue -h -j "$SLURM_JOB_ID" -o %o 2>/dev/null) || return 1
  command=${command%% *}
  [ -n "$command" ] || return 1
  case "$command" in /*) ;; *) command=${SLURM_SUBMIT_DIR:-.}/$command ;; esac
  printf '%s\n' "$command"
}

kovel=${KOVEL:-}
if [ -z "$kovel" ]; then
  kovel=$(command -v kovel || true)
fi
if [ -z "$kovel" ]; then
  if script=$(scriptpath) && [ -x "$(dirname "$script")/../../bin/kovel" ]; then
    kovel=$(cd "$(dirname "$script")/../../bin" && pwd)/kovel
  fi
fi
[ -n "$kovel" ] && [ -x "$kovel" ] ||
  die "kovel not found: put it on PATH, set KOVEL, or submit this script from its installed place"
case "$kovel" in /*) ;; *) kovel=$(cd "$(dirname "$kovel")" && pwd)/$(basename "$kovel") ;; esac

mapfile -t nodes < <(scontrol show hostnames "$SLURM_JOB_NODELIST")
[ ${#nodes[@]} -gt 0 ] || die "the job has no nodes (SLURM_JOB_NODELIST is '$SLURM_JOB_NODELIST')"
for node in "${nodes[@]}"; do
  [ -f "$dir/$node.json" ] || die "no report $dir/$node.json: calibrate node $node first (calibrate-nodes.sbatch)"
done
say "running $1 on ${#nodes[@]} node(s) within each node's limit for $nurses nurses, using $kovel"

# One task per node: run the solver under its node's report, show its
# output prefixed with the node's name, and end with one status line.
task='
node=${SLURMD_NODENAME:?}
kovel=$1 dir=$2 nurses=$3
shift 3
args=()
for a in "$@"; do args+=("${a//\{node\}/$node}"); done
"$kovel" run --report "$dir/$node.json" --nurses "$nurses" --record "$dir/$node.run.json" -- "${args[@]}" 2>&1 |
  awk -v node="$node" "{ print node \": \" \$0; fflush() }"
rc=${PIPESTATUS[0]}
case $rc in
  1 | 2) echo "run-nodes: $node: failed (exit status $rc)" ;;
  *) echo "run-nodes: $node: ran (exit status $rc)" ;;
esac
exit 0
'
log=$(mktemp) || die "no temporary file on $(hostname)"
trap 'rm -f "$log"' EXIT
srun --nodes="${#nodes[@]}" --ntasks-per-node=1 --kill-on-bad-exit=0 \
  bash -c "$task" task "$kovel" "$dir" "$nurses" "$@" | tee "$log"

failed=0
for node in "${nodes[@]}"; do
  line=$(awk -v p="$me: $node: " 'index($0, p) == 1' "$log" | tail -n 1)
  case "$line" in
    "$me: $node: ran"*)
      if ! "$kovel" check-run "$dir/$node.run.json" --report "$dir/$node.json"; then
        say "the run on node $node does not comply" >&2
        failed=1
      fi
      ;;
    "$me: $node: failed"*)
      say "node $node could not run the solver ${line#"$me: $node: failed "}" >&2
      failed=1
      ;;
    *)
      say "node $node gave no result" >&2
      failed=1
      ;;
  esac
done
[ "$failed" -eq 0 ] || exit 1
say "done: ${#nodes[@]} run(s), each recorded as $dir/<node>.run.json"
