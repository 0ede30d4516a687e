#!/usr/bin/env bash
# Speed benchmark of the benchmark program itself: runs the Release build of
# Benchmark_KOVEL several times and reports the median user CPU time, the
# search speed in ab calls per second and the peak resident memory.
# Usage: scripts/bench.sh [RUNS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
case "$runs" in ''|*[!0-9]*|0) echo "usage: scripts/bench.sh [RUNS], RUNS a whole number >= 1" >&2; exit 2 ;; esac
[ -x /usr/bin/time ] || { echo "scripts/bench.sh needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }

# Calls of ab in one solve of the benchmark position (checked by the tests).
calls=169704432

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target Benchmark_KOVEL >/dev/null
program=build/src/driver/Benchmark_KOVEL

stats=$(mktemp)
trap 'rm -f "$stats"' EXIT
for i in $(seq 1 "$runs"); do
  /usr/bin/time -f "%U %M" -o "$stats.run" "$program" >/dev/null
  read -r user rss <"$stats.run"
  rm -f "$stats.run"
  printf 'run %d: %s s user CPU, %d KiB peak resident\n' "$i" "$user" "$rss"
  echo "$user $rss" >>"$stats"
done

sort -n "$stats" | awk -v calls="$calls" '
  { u[NR] = $1; if ($2 > rss) rss = $2 }
  END {
    n = NR
    med = (n % 2) ? u[(n + 1) / 2] : (u[n / 2] + u[n / 2 + 1]) / 2
    printf "median user CPU: %.2f s over %d runs (min %.2f, max %.2f)\n", med, n, u[1], u[n]
    printf "speed: %.2f million ab calls per second\n", calls / med / 1e6
    printf "peak resident memory: %.1f MiB\n", rss / 1024
  }'
