#!/usr/bin/env bash
# Speed benchmark of the benchmark program itself.
#
#   scripts/bench.sh [RUNS]
#     runs the Release build of Benchmark_KOVEL RUNS times (default 5) and
#     reports the median user CPU time, the search speed in ab calls per
#     second and the peak resident memory.
#
#   scripts/bench.sh --pair A B [RUNS]
#     runs two builds of the same program in alternating runs, A then B, RUNS
#     times each (default 5), and reports each one's median and B's median
#     over A's. A build is one of:
#       dynamic  build/src/driver/Benchmark_KOVEL (the release preset)
#       static   build/src/driver/Benchmark_KOVEL-static (the .tar.gz's program)
#       windows  build-windows/src/driver/Benchmark_KOVEL.exe under Wine
#     Alternating spreads the machine's drift over both alike.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/bench.sh [RUNS] | scripts/bench.sh --pair A B [RUNS]" \
       "(A and B: dynamic, static or windows; RUNS a whole number >= 1)" >&2
  exit 2
}
[ -x /usr/bin/time ] || { echo "scripts/bench.sh needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }

builds=(dynamic)
if [ "${1:-}" = "--pair" ]; then
  [ $# -ge 3 ] || usage
  builds=("$2" "$3")
  [ "$2" != "$3" ] || usage
  shift 3
fi
runs=${1:-5}
case "$runs" in ''|*[!0-9]*|0) usage ;; esac
[ $# -le 1 ] || usage

# Calls of ab in one solve of the benchmark position (checked by the tests).
calls=169704432

# The command that runs a build, built first where needed.
commandof() {
  case $1 in
    dynamic|static)
      cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
      if [ "$1" = dynamic ]; then
        cmake --build build -j"$(nproc)" --target Benchmark_KOVEL >/dev/null
        echo build/src/driver/Benchmark_KOVEL
      else
        cmake --build build -j"$(nproc)" --target Benchmark_KOVEL-static >/dev/null ||
          { echo "no static build here (static C and C++ libraries missing)" >&2; exit 1; }
        echo build/src/driver/Benchmark_KOVEL-static
      fi
      ;;
    windows)
      cmake --preset windows >/dev/null
      cmake --build --preset windows --target Benchmark_KOVEL >/dev/null
      local wine
      wine=$(sed -n 's/^KOVEL_WINE:FILEPATH=//p' build-windows/CMakeCache.txt)
      [ -x "$wine" ] || { echo "the windows build needs Wine's wine64" >&2; exit 1; }
      echo "$wine build-windows/src/driver/Benchmark_KOVEL.exe"
      ;;
    *) usage ;;
  esac
}

declare -A program
for b in "${builds[@]}"; do program[$b]=$(commandof "$b"); done
export WINEDEBUG=-all WINEPREFIX=$PWD/build-windows/wine

stats=$(mktemp -d)
trap 'rm -rf "$stats"' EXIT
if [[ " ${builds[*]} " == *" windows "* ]]; then
  # Wine's server and prefix are started before the first timed run and
  # kept until the last, so no run pays for them.
  wine=${program[windows]%% *}
  server=$(dirname "$wine")/wineserver
  mkdir -p "$WINEPREFIX"
  "$server" -p </dev/null >/dev/null 2>&1 || true
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
  trap '"$server" -k 2>/dev/null; rm -rf "$stats"' EXIT
fi
for i in $(seq 1 "$runs"); do
  for b in "${builds[@]}"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "%U %M" -o "$stats/run" ${program[$b]} >/dev/null
    read -r user rss <"$stats/run"
    printf 'run %d %s: %s s user CPU, %d KiB peak resident\n' "$i" "$b" "$user" "$rss"
    echo "$user $rss" >>"$stats/$b"
  done
done

summary() {
  sort -n "$stats/$1" | awk -v calls="$calls" -v name="$1" -v medianfile="$stats/$1.median" '
    { u[NR] = $1; if ($2 > rss) rss = $2 }
    END {
      n = NR
      med = (n % 2) ? u[(n + 1) / 2] : (u[n / 2] + u[n / 2 + 1]) / 2
      printf "%s: median user CPU %.2f s over %d runs (min %.2f, max %.2f)\n", name, med, n, u[1], u[n]
      printf "%s: speed %.2f million ab calls per second, peak resident memory %.1f MiB\n",
             name, calls / med / 1e6, rss / 1024
      print med > medianfile
    }'
}
for b in "${builds[@]}"; do summary "$b"; done
if [ ${#builds[@]} -eq 2 ]; then
  awk -v a="$(cat "$stats/${builds[0]}.median")" -v b="$(cat "$stats/${builds[1]}.median")" \
      -v na="${builds[0]}" -v nb="${builds[1]}" \
      'BEGIN { printf "ratio %s / %s: %.3f\n", nb, na, b / a }'
fi
