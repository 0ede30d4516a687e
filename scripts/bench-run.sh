#!/usr/bin/env bash
# What kovel run costs and how closely it holds a limit. Usage:
#   scripts/bench-run.sh [PAIRS] [KOVEL]
# Overhead: Benchmark_KOVEL alone and under kovel run, in turn PAIRS times
# (default 5), each pair's order the other way from the last's, with the median of the paired ratios of their CPU time (user
# and system, as /usr/bin/time reads it of each finished process tree: under
# kovel run, the watcher's and the solver's together), the solver's time as
# the record counts it against /usr/bin/time's, and the watcher's own CPU
# time as a share of one CPU over the run's wall time.
# Output: a solver that prints 1 GB as fast as it can (zeros, then lines
# of "y"), passed on to /dev/null, by either way of counting: the
# watcher's own CPU time (its loop, the passing of every byte and the
# stream's SHA-256 taken as it passes), per GB and as a share of one CPU
# over the run's wall time, and the solver's CPU time as the record counts it.
# Precision: a busy loop, and four busy processes forked from a shell, each
# held to 2 s of CPU five times, by either way of counting; prints how far
# past the limit each was asked to terminate and ended, at the median and
# the worst. KOVEL defaults to the release build's build/src/kovel/kovel,
# and Benchmark_KOVEL is the one of the same build.
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-5}
kovel=${2:-build/src/kovel/kovel}
bench=$(dirname "$kovel")/../driver/Benchmark_KOVEL
for program in "$kovel" "$bench"; do
  [ -x "$program" ] || { echo "bench-run.sh: no $program (build the release preset first)" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The CPU seconds (user + system) of a command and all it waited for.
cpu_of() { /usr/bin/time -f '%U %S' -o "$dir/time" "$@" >/dev/null 2>&1 || true; awk '{ print $1 + $2 }' "$dir/time"; }

: >"$dir/ratios"
: >"$dir/watcher"
for i in $(seq 1 "$pairs"); do
  # In turn, A B then B A, so that neither gains by its place.
  if [ $((i % 2)) -eq 1 ]; then
    alone=$(cpu_of "$bench")
    whole=$(cpu_of "$kovel" run --seconds 3600 --record "$dir/r.json" -- "$bench")
  else
    whole=$(cpu_of "$kovel" run --seconds 3600 --record "$dir/r.json" -- "$bench")
    alone=$(cpu_of "$bench")
  fi
  watched=$(python3 -c 'import json,sys; u=json.load(open(sys.argv[1]))["used"]; print(u["user_s"]+u["system_s"], u["watcher_cpu_s"]/u["wall_s"])' "$dir/r.json")
  echo "pair $i: alone $alone s; under kovel run $whole s in all, the solver's ${watched%% *} s by the record"
  awk -v a="$alone" -v w="$whole" 'BEGIN { print w / a }' >>"$dir/ratios"
  echo "${watched##* }" >>"$dir/watcher"
done
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "overhead: CPU under kovel run / alone, median of $pairs pairs: $(median "$dir/ratios")"
echo "the watcher's own CPU, median share of one CPU: $(median "$dir/watcher")"

for counting in "" --no-cgroup; do
  for shape in "head -c 1000000000 /dev/zero" "yes | head -c 1000000000"; do
    "$kovel" run $counting --seconds 3600 --record "$dir/o.json" -- sh -c "$shape" >/dev/null 2>&1
    python3 -c 'import json, sys
r = json.load(open(sys.argv[1])); u = r["used"]; gb = r["output"]["stdout_bytes"] / 1e9
print("output by %s, %s: %.2f s wall; the watcher %.2f s of CPU (%.2f s per GB, %.0f %% of a CPU); the solver %.2f s"
      % (r["accounting"], sys.argv[2], u["wall_s"], u["watcher_cpu_s"], u["watcher_cpu_s"] / gb,
         100 * u["watcher_cpu_s"] / u["wall_s"], u["user_s"] + u["system_s"]))' "$dir/o.json" "'$shape'"
  done
done

for counting in "" --no-cgroup; do
  for shape in "while :; do :; done" "for i in 1 2 3 4; do (while :; do :; done) & done; wait"; do
    : >"$dir/asked"
    : >"$dir/ended"
    for i in 1 2 3 4 5; do
      "$kovel" run $counting --seconds 2 --record "$dir/p.json" -- sh -c "$shape" >/dev/null 2>&1 || true
      python3 -c 'import json,sys; u=json.load(open(sys.argv[1]))["used"]; print(u["cpu_at_stop_s"]-2, u["user_s"]+u["system_s"]-2)' \
        "$dir/p.json" | { read -r asked ended; echo "$asked" >>"$dir/asked"; echo "$ended" >>"$dir/ended"; }
    done
    echo "precision ${counting:-(cgroup)}, '$shape': asked to end $(median "$dir/asked") s past the limit" \
      "(worst $(sort -g "$dir/asked" | tail -1)), ended $(median "$dir/ended") s past it (worst $(sort -g "$dir/ended" | tail -1))"
  done
done
