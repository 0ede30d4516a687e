#!/bin/bash
# The Windows programs run under Wine as a user runs them, their output held
# against the Linux kovel's where the two must agree.
#   windows-programs.sh BENCHMARK_EXE KOVEL_EXE LINUX_KOVEL WINE FIXTURES
set -u
bench=$1 kovelexe=$2 linux=$3 wine=$4 fixtures=$5
export WINEDEBUG=-all

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
if [ ! -x "$linux" ]; then
  echo "FAIL: no Linux kovel at $linux: build the release preset first" >&2
  exit 1
fi

work=$(mktemp -d /tmp/kovel-windows-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$fixtures"/laptop.json "$fixtures"/node-a.json "$fixtures"/node-b.json .

win() { "$wine" "$kovelexe" "$@"; }

# A console window of its own (as a double-click in the file manager gives
# it) is held open until Enter, so that the table can be read; run from a
# Command Prompt, the program ends at once. `script` gives Wine a terminal,
# so that the program has a console to read; the console draws spaces as
# cursor moves, which are left out with the other escapes.
console_run() {  # SECONDS_ALLOWED COMMAND, input on standard input
  timeout "$1" script -qc "$2" /dev/null | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r '
  return "${PIPESTATUS[0]}"
}
out=$(console_run 60 "'$wine' cmd /c '$kovelexe' limits --msecs 1000" </dev/null)
status=$?
[ "$status" = 0 ] || fail "run from cmd, kovel.exe did not end by itself (status $status)"
grep -q "PressEnter" <<<"$out" && fail "run from cmd, kovel.exe asked for Enter"
grep -q "120nurses--->19.53seconds" <<<"$out" || fail "run from cmd, no limits: $out"
out=$(console_run 30 "'$wine' '$kovelexe' limits --msecs 1000" </dev/null)
status=$?
[ "$status" = 124 ] || fail "alone on its console, kovel.exe did not wait (status $status)"
grep -q "120nurses--->19.53seconds" <<<"$out" || fail "alone on its console, no limits: $out"
grep -q "PressEntertoclosethiswindow" <<<"$out" || fail "alone on its console, no prompt: $out"
out=$( (sleep 5; printf '\r') | console_run 60 "'$wine' '$kovelexe' limits --msecs 1000")
status=$?
[ "$status" = 0 ] || fail "alone on its console, Enter did not close kovel.exe (status $status)"

# The limits table, byte for byte as on Linux, and no CR in it.
win limits --msecs 22000 >w.out 2>w.err
"$linux" limits --msecs 22000 >l.out
cmp -s w.out l.out || fail "limits differs from Linux: $(diff w.out l.out | head -5)"
grep -q $'\r' w.out && fail "limits has CR bytes"
win limits --msecs 22000 --json >w.out && "$linux" limits --msecs 22000 --json >l.out
cmp -s w.out l.out || fail "limits --json differs from Linux"

# solve: the same results and counts as on Linux; CR-LF lines read as
# lines, and a Ctrl-Z byte is an input error that ends nothing.
input=$'616161\r\n\x1a\r\n14142424\r\n43151171331333\r\n'
printf '%s' "$input" | win solve >w.out 2>w.err
wstatus=$?
printf '%s' "$input" | "$linux" solve >l.out 2>l.err
lstatus=$?
[ "$wstatus" = 1 ] && [ "$lstatus" = 1 ] || fail "solve status $wstatus on Windows, $lstatus on Linux (1 expected)"
sed 's/ msecs=[0-9]*//' w.out >w.cut
sed 's/ msecs=[0-9]*//' l.out >l.cut
cmp -s w.cut l.cut || fail "solve differs from Linux: $(diff w.cut l.cut | head -5)"
[ "$(wc -l <w.cut)" = 3 ] || fail "solve answered $(wc -l <w.cut) lines, not 3 (the line after Ctrl-Z is read)"
cmp -s w.err l.err || fail "solve's messages differ from Linux: $(diff w.err l.err | head -5)"
grep -q 'line 2: "\\x1a": invalid character' w.err || fail "the Ctrl-Z byte is not named: $(cat w.err)"
win solve --json 637547245374 >w.out && "$linux" solve --json 637547245374 >l.out
sed 's/"msecs":[0-9]*//' w.out >w.cut
sed 's/"msecs":[0-9]*//' l.out >l.cut
cmp -s w.cut l.cut || fail "solve --json differs from Linux: $(diff w.cut l.cut | head -5)"

# compare: Linux reports read on Windows, every format as on Linux.
for format in "" --markdown --json; do
  win compare $format laptop.json node-a.json node-b.json >w.out 2>w.err
  wstatus=$?
  "$linux" compare $format laptop.json node-a.json node-b.json >l.out 2>l.err
  lstatus=$?
  [ "$wstatus" = "$lstatus" ] || fail "compare $format: status $wstatus on Windows, $lstatus on Linux"
  cmp -s w.out l.out || fail "compare $format differs from Linux: $(diff w.out l.out | head -5)"
done
# The laptop must calibrate again: compare ends with status 3, the chart drawn.
win compare --svg chart.svg laptop.json node-a.json >/dev/null
status=$?
[ "$status" = 3 ] || fail "compare --svg: status $status, not 3"
"$linux" compare --svg linux.svg laptop.json node-a.json >/dev/null
cmp -s chart.svg linux.svg || fail "the chart differs from Linux's"
win compare --svg chart.svg node-b.json >/dev/null
win compare --svg chart.svg laptop.json node-a.json >/dev/null
cmp -s chart.svg linux.svg || fail "an existing chart file is not replaced"
echo old >notes.svg
win compare --svg notes.svg laptop.json >/dev/null 2>w.err
status=$?
[ "$status" = 2 ] && [ "$(cat notes.svg)" = old ] ||
  fail "a file that is not a chart was not refused: status $status, $(cat w.err)"
[ "$(ls -A | grep -c '^\.')" = 0 ] || fail "temporary files left behind: $(ls -A)"

# A write failure is reported, with status 1.
win limits --msecs 1000 >/dev/full 2>w.err
status=$?
[ "$status" = 1 ] || fail "limits to /dev/full: status $status, not 1"
grep -q "kovel: cannot write to standard output" w.err || fail "no message for the write failure: $(cat w.err)"
win compare --svg 'Z:\nonexistent\dir\chart.svg' laptop.json >/dev/null 2>w.err
status=$?
[ "$status" = 1 ] && grep -q "cannot create a file in" w.err ||
  fail "an SVG file that cannot be created: status $status, $(cat w.err)"

# The Benchmark program, with its output to a full device, beside the
# calibration: a write failure is reported.
"$wine" "$bench" >/dev/full 2>b.err &
benchfull=$!

# calibrate --runs 1 writes a report that the Linux kovel reads; a label
# and a file name beyond ASCII arrive whole.
win calibrate --runs 1 --label wine-nœud --output rapport-é.json >w.out 2>w.err
[ -f rapport-é.json ] && mv rapport-é.json report.json || fail "no report under its UTF-8 name: $(ls)"
status=$?
[ "$status" = 0 ] || fail "calibrate --runs 1: status $status, $(cat w.err)"
grep -q "^120 nurses ---> " w.out || fail "calibrate printed no table: $(cat w.out)"
"$linux" compare --json report.json >l.out 2>l.err
status=$?
[ "$status" = 3 ] || fail "the Linux kovel cannot read the Windows report (status $status, not 3: one run is too few): $(cat l.err)"
grep -q '"label":"wine-nœud"' l.out || fail "the Windows report's label is not read back: $(cat l.out)"
"$linux" compare report.json laptop.json >/dev/null 2>l.err
status=$?
[ "$status" = 3 ] || fail "a Windows and a Linux report do not compare (status $status, not 3: both must calibrate again): $(cat l.err)"
grep -q '"os":"Windows ' report.json || fail "the report does not name Windows: $(cat report.json)"
grep -q '"cpu_governor":null' report.json || fail "a fact Windows does not have is not null"
# What Windows tells of each run and of the machine: the CPU the run was on,
# the others' share of busy time and the measured latency.
# The current format, as the samples the Linux kovel made hold it.
format_of() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$1"; }
[ "$(format_of report.json)" = "$(format_of node-a.json)" ] ||
  fail "the Windows report is format $(format_of report.json), not the current $(format_of node-a.json)"
grep -qE '"online_cpus":\[0' report.json || fail "the online CPUs are missing: $(cat report.json)"
# The run's probes around its search, in the thread's CPU time; Windows
# counts no pressure stalls.
for key in memory_before_ns memory_after_ns clock_before_ns clock_after_ns; do
  grep -qE "\"$key\":[0-9]" report.json || fail "the run's $key is missing: $(cat report.json)"
done
grep -q '"cpu_pressure_ms":null,"memory_pressure_ms":null' report.json || fail "pressure stalls are not null on Windows"
grep -qE '"cpus":\[[0-9]' report.json || fail "the run's CPUs are missing: $(cat report.json)"
grep -qE '"others_busy":[0-9]' report.json || fail "the others' busy share is missing: $(cat report.json)"
# Windows does not tell each CPU's time here: the core's other thread is unknown.
grep -q '"sibling_busy":null' report.json || fail "sibling_busy is not null: $(cat report.json)"
grep -q '"interval":{"low":' report.json || fail "the median's interval is missing: $(cat report.json)"
grep -qE '"table_ns":[0-9]' report.json || fail "the memory latency is missing: $(cat report.json)"
# (Wine takes the caches from Linux's /sys, which this project's virtual
# machine leaves empty, and has no power plans: those may be null.)
grep -qE '"emulated":[a-z]+,"cache_bytes":([0-9]+|null),' report.json || fail "the machine's cache is missing: $(cat report.json)"
for key in cpu_kinds energy_preference throttle_events huge_page_bytes; do
  grep -q "\"$key\":" report.json || fail "the report lacks $key"
done

wait "$benchfull"
status=$?
[ "$status" = 1 ] || fail "Benchmark_KOVEL.exe to /dev/full: status $status, not 1"
[ "$(cat b.err)" = "Benchmark_KOVEL: cannot write the time-limit table: No space left on device" ] ||
  fail "Benchmark_KOVEL.exe's write failure: $(cat b.err)"

# The Benchmark program prints the table.
"$wine" "$bench" >w.out 2>w.err
status=$?
[ "$status" = 0 ] || fail "Benchmark_KOVEL.exe: status $status, $(cat w.err)"
[ "$(head -1 w.out)" = "For each stage, you can run your solver for the following time:" ] ||
  fail "Benchmark_KOVEL.exe printed no heading: $(cat w.out)"
[ "$(grep -cE '^[0-9]+ nurses ---> [0-9]+\.[0-9]{2} seconds$' w.out)" = 7 ] ||
  fail "Benchmark_KOVEL.exe did not print the seven lines: $(cat w.out)"

# The process id of the calibration child once it runs, or nothing.
findchild() {
  local p
  for _ in $(seq 1 300); do
    for p in /proc/[0-9]*; do
      if tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q -- '--calibration-child'; then
        echo "${p#/proc/}"
        return
      fi
    done
    sleep 0.1
  done
}

# A child that is ended is named, and the calibration fails.
win calibrate --runs 2 >w.out 2>w.err &
parent=$!
child=$(findchild)
if [ -z "$child" ]; then
  fail "no calibration child was seen"
  kill "$parent" 2>/dev/null
else
  kill -KILL "$child"
fi
wait "$parent"
status=$?
[ "$status" = 1 ] || fail "calibrate with its child ended: status $status, not 1"
grep -qE '^kovel: run 1 of 2 (failed: .*exit status|ended with exit code)' w.err ||
  fail "the ended child is not named with its exit code: $(cat w.err)"

# A child does not outlive its parent when the parent is killed.
"$wine" "$kovelexe" calibrate --runs 1 >/dev/null 2>&1 &
parent=$!  # the parent program itself, not a shell around it
child=$(findchild)
if [ -z "$child" ]; then
  fail "no calibration child was seen"
else
  kill -KILL "$parent"
  # Running, not a process that has ended and waits to be reaped.
  alive() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat"; }
  for _ in $(seq 1 100); do
    alive "$child" || break
    sleep 0.1
  done
  if alive "$child"; then
    fail "the calibration child outlived its killed parent"
    kill -KILL "$child"
  fi
fi
wait "$parent" 2>/dev/null

# kovel run holds a busy child to its limit: by the Job Object's account of
# its time, or, where Wine keeps none, by the wall time standing in for it,
# as the record says.
status=0
win run --seconds 1.5 --record run.json -- "$bench" >/dev/null 2>run.err || status=$?
[ "$status" = 124 ] || fail "kovel run of a busy child ended with status $status, not 124: $(cat run.err)"
python3 - run.json <<'PY' || fail "kovel run's record of the stopped child: $(cat run.json)"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["end"]["stopped_by"] == "cpu limit", r["end"]
assert r["accounting"] in ("job object", "wall time"), r["accounting"]
assert 1.5 <= r["used"]["cpu_at_stop_s"] < 3, r["used"]
PY

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "Windows programs: every check passed"
