#!/usr/bin/env bash
# Calibrates the nodes of a real two-node Slurm cluster on this machine with
# the installed job script, as an organiser would, and checks the reports,
# the comparison, the failure of a DIR that cannot be written, and that the
# cluster leaves no daemon behind. Needs the release build in build/, root,
# and Debian's Slurm and munge packages (scripts/test.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)
[ -x build/src/kovel/kovel ] || { echo "check-slurm: build the release preset first" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "check-slurm: skipped: starting a Slurm cluster needs root"
  exit 0
fi

tmp=$(mktemp -d)
chmod 0755 "$tmp"  # munged runs as munge and must reach its socket
cluster=$tmp/cluster
fail() {
  echo "check-slurm: $*" >&2
  for f in "$tmp"/*.out; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}
# Whatever happens, the cluster is stopped and no daemon of it is left.
finish() {
  local status=$?
  for c in "$cluster" "$tmp/other" "$tmp/half"; do
    [ -d "$c" ] && bash "$project/scripts/slurm-cluster.sh" stop "$c" >/dev/null 2>&1 || true
  done
  if pgrep -f -- "$tmp/" >/dev/null; then
    echo "check-slurm: daemons left running after stop:" >&2
    pgrep -a -f -- "$tmp/" >&2 || true
    status=1
  fi
  rm -rf "$tmp"
  exit "$status"
}
trap finish EXIT

cmake --install build --prefix "$tmp/prefix" >/dev/null
script=$tmp/prefix/share/kovel/calibrate-nodes.sbatch
kovel=$tmp/prefix/bin/kovel

bash scripts/slurm-cluster.sh start "$cluster" 2 >/dev/null
export SLURM_CONF=$cluster/slurm.conf
[ "$(sinfo -h -N -o %N | sort | tr '\n' ' ')" = "n1 n2 " ] || fail "the cluster does not have nodes n1 and n2"
echo "check-slurm: a two-node cluster is up"

# 1. Both nodes calibrate. kovel is not on the job's PATH: the script must
# find it beside its own share/. One run each, so each report carries the
# too-few-runs warning, which alone must not fail the job.
reports=$tmp/shared/reports
status=0
PATH=/usr/sbin:/usr/bin:/sbin:/bin sbatch --wait --quiet --nodes=2 --chdir="$tmp" \
  --output="$tmp/job1.out" "$script" "$reports" 1 || status=$?
[ "$status" -eq 0 ] || fail "the job ended with status $status"
grep -qF "using $kovel" "$tmp/job1.out" || fail "the job did not use the installed kovel"
for node in n1 n2; do
  [ -f "$reports/$node.json" ] || fail "no report $reports/$node.json"
done
# One run a node is too few: compare asks both to calibrate again (status 3).
compared=0
"$kovel" compare --json "$reports/n1.json" "$reports/n2.json" >"$tmp/compared.json" || compared=$?
[ "$compared" -eq 3 ] || fail "compare of the nodes' reports ended with status $compared, not 3"
labels=$(python3 -c 'import json, sys; print(" ".join(r["label"] for r in json.load(sys.stdin)["reports"]))' \
  <"$tmp/compared.json")
[ "$labels" = "n1 n2" ] || fail "the reports are labelled '$labels', not 'n1 n2'"
for node in n1 n2; do
  grep -q "^| $node | " "$reports/comparison.md" || fail "comparison.md has no row for $node"
  grep -q "^$node  " "$tmp/job1.out" || fail "the job's output has no table row for $node"
done
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$reports/comparison.svg" ||
  fail "comparison.svg is not well-formed"
grep -q "too-few-runs" "$tmp/job1.out" || fail "the job's output does not show the warnings"
echo "check-slurm: n1 and n2 calibrated; reports, comparison.md and comparison.svg written"

# 1b. A solver runs on each node within that node's own calibration's limit,
# and each run is recorded and checked against its node's report.
status=0
PATH=/usr/sbin:/usr/bin:/sbin:/bin sbatch --wait --quiet --nodes=2 --chdir="$tmp" \
  --output="$tmp/job-run.out" "$tmp/prefix/share/kovel/run-nodes.sbatch" "$reports" 30 -- \
  sh -c 'echo solved on {node}' || status=$?
[ "$status" -eq 0 ] || fail "the run job ended with status $status"
for node in n1 n2; do
  grep -q "^$node: solved on $node\$" "$tmp/job-run.out" || fail "the run job's output has no solution from $node"
  [ -f "$reports/$node.run.json" ] || fail "no run record $reports/$node.run.json"
  grep -q "^$reports/$node.run.json complies with $reports/$node.json:\$" "$tmp/job-run.out" ||
    fail "the run on $node was not checked against its report"
done
echo "check-slurm: a solver ran on n1 and n2 within each node's limit, recorded and checked"

# 2. In strict mode the same warnings make the job end with status 3.
status=0
sbatch --wait --quiet --nodes=1 --chdir="$tmp" --output="$tmp/job2.out" \
  "$script" --strict "$tmp/shared/strict" 1 || status=$?
[ "$status" -eq 3 ] || fail "a strict job with warnings ended with status $status, not 3"
grep -q "strict mode" "$tmp/job2.out" || fail "the strict job does not say why it failed"
echo "check-slurm: a strict job with warnings ends with status 3"

# 3. A node that fails is named with kovel's reason and fails the job; the
# nodes that calibrated are still compared. KOVEL points the job at a
# wrapper that gives n2 a bad --runs.
cat >"$tmp/kovel-n2-fails" <<WRAPPER
#!/bin/sh
if [ "\$SLURMD_NODENAME" = n2 ]; then exec "$kovel" calibrate --runs 0; fi
exec "$kovel" "\$@"
WRAPPER
chmod +x "$tmp/kovel-n2-fails"
status=0
KOVEL=$tmp/kovel-n2-fails sbatch --wait --quiet --nodes=2 --chdir="$tmp" --output="$tmp/job3.out" \
  "$script" "$tmp/shared/partial" 1 || status=$?
[ "$status" -eq 1 ] || fail "a job with a failing node ended with status $status, not 1"
grep -q "node n2 failed to calibrate (exit status 2): kovel: --runs" "$tmp/job3.out" ||
  fail "the job does not name the failing node and its reason"
grep -q "^| n1 | " "$tmp/shared/partial/comparison.md" || fail "the node that calibrated is not compared"
[ ! -e "$tmp/shared/partial/n2.json" ] || fail "the failing node left a report"
echo "check-slurm: a failing node is named with its reason and fails the job"

# 4. A DIR that cannot be created fails the job before any node runs, with a
# message that names it.
: >"$tmp/shared/file"
status=0
sbatch --wait --quiet --nodes=2 --chdir="$tmp" --output="$tmp/job4.out" \
  "$script" "$tmp/shared/file/reports" 1 || status=$?
[ "$status" -ne 0 ] || fail "a job with an unwritable DIR ended with status 0"
grep -qF "cannot create the directory $tmp/shared/file/reports" "$tmp/job4.out" ||
  fail "the job with an unwritable DIR does not name it"
grep -q "calibrating" "$tmp/job4.out" && fail "the job with an unwritable DIR started calibrating"
echo "check-slurm: a job whose DIR cannot be written fails and says so (status $status)"

# 5. stop ends only what its own start started: a second cluster beside the
# first, on other ports, outlives the first one's stop.
other=$tmp/other
KOVEL_SLURM_PORT=16917 KOVEL_SLURM_NODE_PORT=17101 bash scripts/slurm-cluster.sh start "$other" 1 >/dev/null
bash scripts/slurm-cluster.sh stop "$cluster" >/dev/null
if pgrep -f -- "$cluster/" >/dev/null; then fail "daemons left running after stop"; fi
[ "$(pgrep -c -f -- "$other/")" -ge 3 ] || fail "stopping one cluster stopped daemons of another"
bash scripts/slurm-cluster.sh stop "$other" >/dev/null
if pgrep -f -- "$other/" >/dev/null; then fail "daemons of the second cluster left running"; fi
echo "check-slurm: stop ended its own cluster's daemons and no others"

# 6. A start that fails half-way (here: every slurmd fails) stops what it
# had started and says so.
mkdir "$tmp/broken-bin"
printf '#!/bin/sh\necho "slurmd: fails on purpose" >&2\nexit 1\n' >"$tmp/broken-bin/slurmd"
chmod +x "$tmp/broken-bin/slurmd"
status=0
PATH=$tmp/broken-bin:$PATH bash scripts/slurm-cluster.sh start "$tmp/half" 1 >"$tmp/half.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a start whose slurmd fails ended with status 0"
grep -q "start failed; stopping what was started" "$tmp/half.log" || fail "a failed start does not say so"
if pgrep -f -- "$tmp/half/" >/dev/null; then fail "a failed start left daemons running"; fi
echo "check-slurm: a start that failed half-way left no daemon"
