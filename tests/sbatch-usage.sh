#!/bin/bash
# The cluster job script's usage errors, run without Slurm: each is one
# line on standard error that names what is wrong, with exit status 2.
# Usage: sbatch-usage.sh SCRIPT
set -u
script=$1
failed=0

check() {  # check EXPECTED-MESSAGE ARGS...
  local expected=$1 err status
  shift
  err=$(env -u SLURM_JOB_ID bash "$script" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 2 ] || [ "$err" != "calibrate-nodes: $expected" ]; then
    printf 'sbatch-usage: %s: status %s, said: %s\n  expected status 2 and: calibrate-nodes: %s\n' \
      "${*:-no arguments}" "$status" "$err" "$expected" >&2
    failed=1
  fi
}

usage="usage: sbatch [--nodes=N] calibrate-nodes.sbatch [--strict] DIR [RUNS]"
check "$usage"
check "$usage" --strict
check "$usage" ''
check "$usage" dir 3 extra
check "RUNS must be auto or a whole number from 1 to 1000, not '0'" dir 0
check "RUNS must be auto or a whole number from 1 to 1000, not '1001'" dir 1001
check "RUNS must be auto or a whole number from 1 to 1000, not '3x'" --strict dir 3x
check "RUNS must be auto or a whole number from 1 to 1000, not 'Auto'" dir Auto
check "not in a Slurm job: submit this script with sbatch" dir 3
check "not in a Slurm job: submit this script with sbatch" dir auto
check "not in a Slurm job: submit this script with sbatch" dir
exit $failed
