#!/bin/bash
#SBATCH --job-name=kovel-calibrate
#SBATCH --ntasks-per-node=1
#SBATCH --exclusive
#
# Calibrates every node of a Slurm job with kovel, then compares them.
#
#   sbatch [--nodes=N | --nodelist=...] [--partition=...] \
#     calibrate-nodes.sbatch [--strict] DIR [RUNS]
#
# Each node runs one calibration of RUNS runs, alone on the node (auto, the
# default, makes as many as the node's median needs, 6 to 12; a number from
# 1 to 1000 makes exactly that many), and writes DIR/<node name>.json,
# labelled with its Slurm node name. Then
# DIR/comparison.md and DIR/comparison.svg compare the nodes that calibrated,
# and the text table appears in the job's output. DIR must be on a file
# system that every node sees.
#
# Exit status: 0 when every node calibrated (warnings are printed but do not
# fail the job), 1 when any node failed (each one is named with the reason),
# 2 for a usage error, 3 with --strict when every node calibrated but some
# had warnings.
#
# kovel is taken from the KOVEL environment variable, else from PATH, else
# from the bin/ beside the share/ that holds this script.
set -uo pipefail

me=calibrate-nodes
say() { printf '%s: %s\n' "$me" "$*"; }
# die MESSAGE [STATUS]: the message on standard error, then exit (1 by
# default).
die() {
  say "$1" >&2
  exit "${2:-1}"
}
usage() { die "usage: sbatch [--nodes=N] calibrate-nodes.sbatch [--strict] DIR [RUNS]" 2; }

strict=
if [ "${1:-}" = --strict ]; then
  strict=--strict
  shift
fi
[ $# -ge 1 ] && [ $# -le 2 ] || usage
dir=$1
runs=${2:-auto}
[ -n "$dir" ] || usage
[ "$runs" = auto ] || { [[ "$runs" =~ ^[1-9][0-9]*$ ]] && [ "$runs" -le 1000 ]; } ||
  die "RUNS must be auto or a whole number from 1 to 1000, not '$runs'" 2
[ -n "${SLURM_JOB_ID:-}" ] || die "not in a Slurm job: submit this script with sbatch" 2

case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac

# Slurm runs a copy of this script; the path it was submitted with tells
# where the installed programs are.
scriptpath() {
  local command
  command=$(squeue -h -j "$SLURM_JOB_ID" -o %o 2>/dev/null) || return 1
  [ $# -eq 0 ] || command=${command%" $*"}
  [ -n "$command" ] || return 1
  case "$command" in /*) ;; *) command=${SLURM_SUBMIT_DIR:-.}/$command ;; esac
  printf '%s\n' "$command"
}

kovel=${KOVEL:-}
if [ -z "$kovel" ]; then
  kovel=$(command -v kovel || true)
fi
if [ -z "$kovel" ]; then
  if script=$(scriptpath "$@") && [ -x "$(dirname "$script")/../../bin/kovel" ]; then
    kovel=$(cd "$(dirname "$script")/../../bin" && pwd)/kovel
  fi
fi
[ -n "$kovel" ] && [ -x "$kovel" ] ||
  die "kovel not found: put it on PATH, set KOVEL, or submit this script from its installed place"
case "$kovel" in /*) ;; *) kovel=$(cd "$(dirname "$kovel")" && pwd)/$(basename "$kovel") ;; esac

# A DIR that cannot take the reports fails the job before any node runs.
mkdir -p -- "$dir" 2>/dev/null || die "cannot create the directory $dir"
probe=$(mktemp "$dir/.calibrate-nodes.XXXXXX" 2>/dev/null) || die "cannot write into $dir"
rm -f -- "$probe"

mapfile -t nodes < <(scontrol show hostnames "$SLURM_JOB_NODELIST")
[ ${#nodes[@]} -gt 0 ] || die "the job has no nodes (SLURM_JOB_NODELIST is '$SLURM_JOB_NODELIST')"
if [ "$runs" = auto ]; then each="as many runs as each needs"; else each="$runs run(s) each"; fi
say "calibrating ${#nodes[@]} node(s) with $each into $dir, using $kovel"

# One task per node: calibrate, show the node's output prefixed with its
# name, and end with one status line that the job reads back.
task='
node=${SLURMD_NODENAME:?}
kovel=$1 dir=$2 runs=$3 strict=$4
out=$(mktemp) || { echo "calibrate-nodes: $node: failed (no temporary file on the node)"; exit 1; }
"$kovel" calibrate --runs "$runs" --label "$node" --output "$dir/$node.json" $strict >"$out" 2>&1
rc=$?
awk -v node="$node" "{ print node \": \" \$0 }" "$out"
case $rc in
  0) echo "calibrate-nodes: $node: ok" ;;
  3) echo "calibrate-nodes: $node: warnings" ;;
  *) why=$(grep "^kovel: " "$out" | grep -v "^kovel: warning" | tail -n 1)
     echo "calibrate-nodes: $node: failed (exit status $rc): ${why:-no message}" ;;
esac
rm -f "$out"
exit $rc
'
log=$(mktemp) || die "no temporary file on $(hostname)"
trap 'rm -f "$log"' EXIT
srun --nodes="${#nodes[@]}" --ntasks-per-node=1 --kill-on-bad-exit=0 \
  bash -c "$task" task "$kovel" "$dir" "$runs" "$strict" | tee "$log"
srunstatus=${PIPESTATUS[0]}

failed=0
warned=0
reports=()
for node in "${nodes[@]}"; do
  line=$(awk -v p="$me: $node: " 'index($0, p) == 1' "$log" | tail -n 1)
  case "$line" in
    "$me: $node: ok") reports+=("$dir/$node.json") ;;
    "$me: $node: warnings")
      reports+=("$dir/$node.json")
      warned=1
      ;;
    "$me: $node: failed"*)
      say "node $node failed to calibrate ${line#"$me: $node: failed "}" >&2
      failed=1
      ;;
    *)
      say "node $node failed to calibrate: it gave no result (srun exit status $srunstatus)" >&2
      failed=1
      ;;
  esac
done

if [ ${#reports[@]} -eq 0 ]; then
  die "no node calibrated: nothing to compare"
fi
mdtemp=$(mktemp "$dir/.comparison.md.XXXXXX") || die "cannot write into $dir"
# compare ends with status 3 where a report needs action: the comparison
# is made all the same, and says which.
compared=0
"$kovel" compare --markdown -- "${reports[@]}" >"$mdtemp" || compared=$?
if [ "$compared" -eq 0 ] || [ "$compared" -eq 3 ]; then
  chmod 0644 "$mdtemp"
  mv -f -- "$mdtemp" "$dir/comparison.md"
else
  rm -f -- "$mdtemp"
  say "the comparison of the reports failed" >&2
  failed=1
fi
compared=0
"$kovel" compare --svg "$dir/comparison.svg" -- "${reports[@]}" || compared=$?
if [ "$compared" -ne 0 ] && [ "$compared" -ne 3 ]; then failed=1; fi

if [ "$failed" -ne 0 ]; then exit 1; fi
if [ -n "$strict" ] && [ "$warned" -ne 0 ]; then
  say "some nodes calibrated with warnings (strict mode)" >&2
  exit 3
fi
say "done: ${#reports[@]} report(s), $dir/comparison.md and $dir/comparison.svg"
