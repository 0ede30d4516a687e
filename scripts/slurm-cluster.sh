#!/usr/bin/env bash
# A throw-away Slurm cluster on this machine, for trying the calibration job
# script without a real cluster, and for the tests.
#
#   slurm-cluster.sh start DIR [NODES]   start munged, slurmctld and NODES
#                                        slurmd (default 1) with everything
#                                        under DIR; prints the SLURM_CONF line
#                                        that the Slurm commands need
#   slurm-cluster.sh stop DIR            stop what start started in DIR
#
# The nodes are named n1, n2, ... and all run on this host. The cluster has
# its own munged (its own key and socket under DIR) and its own ports, so a
# real Slurm or munged on the machine is neither used nor disturbed. stop ends
# only processes that start recorded and whose command line names DIR; a
# start that fails half-way stops what it had started.
#
# Needs root, and Debian's slurmctld, slurmd, slurm-client and munge.
# Ports: KOVEL_SLURM_PORT (default 16817) for slurmctld, and
# KOVEL_SLURM_NODE_PORT (default 17001) upward, one per node.
set -euo pipefail

usage() {
  echo "usage: $0 start DIR [NODES] | stop DIR" >&2
  exit 2
}
fail() {
  echo "slurm-cluster: $*" >&2
  exit 1
}

# The processes started in DIR, as "name pidfile" lines.
pidfiles() {
  local dir=$1
  [ -f "$dir/daemons" ] || return 0
  cat "$dir/daemons"
}

# The pid in FILE when that process is alive and its command line names DIR.
ourpid() {
  local dir=$1 file=$2 pid
  [ -f "$file" ] || return 1
  pid=$(tr -dc 0-9 <"$file")
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$dir/" || return 1
  echo "$pid"
}

# Waits up to SECONDS for every pid given to end; fails when one is left.
waitgone() {
  local seconds=$1 pid left i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    left=0
    for pid in "$@"; do
      if kill -0 "$pid" 2>/dev/null; then left=1; fi
    done
    [ "$left" -eq 0 ] && return 0
    sleep 0.1
  done
  return 1
}

stopcluster() {
  local dir=$1 name file pid pids=() munge=()
  while read -r name file; do
    if pid=$(ourpid "$dir" "$file"); then
      if [ "$name" = munged ]; then munge+=("$pid"); else pids+=("$pid"); fi
    fi
  done < <(pidfiles "$dir")

  if [ ${#pids[@]} -gt 0 ]; then
    # Jobs first, so that no job step outlives the cluster, then the
    # controller, which takes every slurmd down with it.
    if [ -f "$dir/slurm.conf" ] && command -v scancel >/dev/null; then
      SLURM_CONF=$dir/slurm.conf timeout 10 bash -c \
        'ids=$(squeue -h -o %i 2>/dev/null) && [ -z "$ids" ] || scancel $ids' 2>/dev/null || true
      SLURM_CONF=$dir/slurm.conf timeout 10 scontrol shutdown >/dev/null 2>&1 || true
    fi
    if ! waitgone 10 "${pids[@]}"; then
      kill -TERM "${pids[@]}" 2>/dev/null || true
      waitgone 5 "${pids[@]}" || { kill -KILL "${pids[@]}" 2>/dev/null || true; waitgone 5 "${pids[@]}" || true; }
    fi
  fi
  if [ ${#munge[@]} -gt 0 ]; then
    kill -TERM "${munge[@]}" 2>/dev/null || true
    waitgone 10 "${munge[@]}" || { kill -KILL "${munge[@]}" 2>/dev/null || true; waitgone 5 "${munge[@]}" || true; }
  fi
  rm -f "$dir/daemons"
}

portbusy() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

startcluster() {
  local dir=$1 nodes=$2
  local port=${KOVEL_SLURM_PORT:-16817} nodeport=${KOVEL_SLURM_NODE_PORT:-17001}
  local host short cpus memory i name file

  [ "$(id -u)" -eq 0 ] || fail "needs root: the daemons run as root (and munged as the munge user)"
  for cmd in munged slurmctld slurmd sbatch srun scontrol sinfo runuser; do
    command -v "$cmd" >/dev/null || fail "$cmd not found (Debian packages munge, slurmctld, slurmd, slurm-client)"
  done
  id munge >/dev/null 2>&1 || fail "no user munge (Debian package munge)"
  while read -r name file; do
    ourpid "$dir" "$file" >/dev/null && fail "a cluster is already running in $dir: stop it first"
  done < <(pidfiles "$dir")

  for p in "$port" $(seq "$nodeport" $((nodeport + nodes - 1))); do
    portbusy "$p" && fail "port $p is in use (set KOVEL_SLURM_PORT or KOVEL_SLURM_NODE_PORT)"
  done

  # From here on, a failure stops whatever was started.
  trap 'echo "slurm-cluster: start failed; stopping what was started" >&2; stopcluster "$dir"' ERR
  set -E

  rm -rf "$dir/state" "$dir/spool" "$dir/log" "$dir/munge"
  mkdir -p "$dir/state" "$dir/spool" "$dir/log" "$dir/munge"
  # munged runs as munge and must reach its socket through DIR.
  chmod a+x "$dir"
  : >"$dir/daemons"

  mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null
  chown -R munge:munge "$dir/munge"
  chmod 0755 "$dir/munge"
  chmod 0400 "$dir/munge/munge.key"
  runuser -u munge -- test -x "$dir/munge" ||
    { echo "slurm-cluster: the munge user cannot enter $dir: choose a directory whose parents every user may enter" >&2; false; }
  echo "munged $dir/munge/munged.pid" >>"$dir/daemons"
  runuser -u munge -- munged --socket="$dir/munge/munge.sock" --key-file="$dir/munge/munge.key" \
    --log-file="$dir/munge/munged.log" --pid-file="$dir/munge/munged.pid" \
    --seed-file="$dir/munge/munged.seed"

  host=$(hostname)
  short=$(hostname -s)
  cpus=$(($(nproc) / nodes))
  [ "$cpus" -ge 1 ] || cpus=1
  memory=$(($(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1024 / nodes))
  {
    echo "ClusterName=kovel"
    echo "SlurmctldHost=$short(127.0.0.1)"
    echo "SlurmctldPort=$port"
    echo "SlurmUser=root"
    echo "SlurmdUser=root"
    echo "AuthType=auth/munge"
    echo "AuthInfo=socket=$dir/munge/munge.sock"
    echo "CredType=cred/munge"
    echo "StateSaveLocation=$dir/state"
    echo "SlurmdSpoolDir=$dir/spool/%n"
    echo "SlurmctldPidFile=$dir/slurmctld.pid"
    echo "SlurmdPidFile=$dir/slurmd-%n.pid"
    echo "SlurmctldLogFile=$dir/log/slurmctld.log"
    echo "SlurmdLogFile=$dir/log/slurmd-%n.log"
    echo "ProctrackType=proctrack/linuxproc"
    echo "TaskPlugin=task/none"
    echo "MpiDefault=none"
    echo "MailProg=/bin/true"
    echo "SchedulerType=sched/backfill"
    echo "SchedulerParameters=batch_sched_delay=0"
    echo "SelectType=select/linear"
    echo "SlurmdParameters=config_overrides"
    echo "ReturnToService=2"
    echo "JobAcctGatherType=jobacct_gather/none"
    echo "AccountingStorageType=accounting_storage/none"
    for ((i = 1; i <= nodes; i++)); do
      echo "NodeName=n$i NodeHostname=$host NodeAddr=127.0.0.1 Port=$((nodeport + i - 1)) CPUs=$cpus RealMemory=$memory State=UNKNOWN"
    done
    echo "PartitionName=local Nodes=ALL Default=YES MaxTime=INFINITE State=UP"
  } >"$dir/slurm.conf"
  export SLURM_CONF=$dir/slurm.conf

  echo "slurmctld $dir/slurmctld.pid" >>"$dir/daemons"
  slurmctld -f "$dir/slurm.conf"
  for ((i = 1; i <= nodes; i++)); do
    mkdir -p "$dir/spool/n$i"
    echo "slurmd $dir/slurmd-n$i.pid" >>"$dir/daemons"
    slurmd -N "n$i" -f "$dir/slurm.conf"
  done

  # Ready when every node is idle.
  local idle=0
  for ((i = 0; i < 300; i++)); do
    idle=$(sinfo -h -N -o '%N %T' 2>/dev/null | grep -c ' idle$' || true)
    [ "$idle" -eq "$nodes" ] && break
    sleep 0.1
  done
  if [ "$idle" -ne "$nodes" ]; then
    echo "slurm-cluster: the nodes did not become idle within 30 s:" >&2
    sinfo -N >&2 || true
    tail -n 5 "$dir"/log/*.log >&2 || true
    false
  fi
  trap - ERR
  echo "slurm-cluster: $nodes node(s) idle; use the cluster with:"
  echo "export SLURM_CONF=$dir/slurm.conf"
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac
dir=${dir%/}
case "$command" in
  start)
    [ $# -le 3 ] || usage
    nodes=${3:-1}
    [[ "$nodes" =~ ^[1-9][0-9]?$ ]] || fail "NODES must be a whole number from 1 to 99, not '$nodes'"
    mkdir -p "$dir"
    startcluster "$dir" "$nodes"
    ;;
  stop)
    [ $# -eq 2 ] || usage
    [ -d "$dir" ] || fail "no directory $dir"
    stopcluster "$dir"
    echo "slurm-cluster: stopped the cluster in $dir"
    ;;
  *) usage ;;
esac
