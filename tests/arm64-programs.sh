#!/bin/bash
# The Linux ARM64 programs run under qemu-aarch64 as a user runs them, their
# output held against the build machine's kovel where the two must agree.
#   arm64-programs.sh BENCHMARK KOVEL NATIVE_KOVEL QEMU FIXTURES
set -u
bench=$1 kovelarm=$2 native=$3 qemu=$4 fixtures=$5

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
if [ ! -x "$native" ]; then
  echo "FAIL: no native kovel at $native: build the release preset first" >&2
  exit 1
fi

work=$(mktemp -d /tmp/kovel-arm64-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$fixtures"/*.json .

arm() { "$qemu" "$kovelarm" "$@"; }

# The benchmark program prints its table, beside the other checks: under
# emulation it takes about a minute.
"$qemu" "$bench" >b.out 2>b.err &
benchmark=$!

# The limits table, byte for byte as on the build machine.
for args in "--msecs 22000" "--msecs 22000 --json" "--msecs 1"; do
  arm limits $args >a.out 2>a.err && "$native" limits $args >n.out
  cmp -s a.out n.out || fail "limits $args differs: $(diff a.out n.out | head -5)"
done

# solve: the same results and counts; only the time may differ.
input=$'616161\n14142424\n43151171331333\n12x\n'
printf '%s' "$input" | arm solve >a.out 2>a.err
astatus=$?
printf '%s' "$input" | "$native" solve >n.out 2>n.err
nstatus=$?
[ "$astatus" = 1 ] && [ "$nstatus" = 1 ] || fail "solve status $astatus on ARM64, $nstatus natively (1 expected)"
sed 's/ msecs=[0-9]*//' a.out >a.cut
sed 's/ msecs=[0-9]*//' n.out >n.cut
cmp -s a.cut n.cut || fail "solve differs: $(diff a.cut n.cut | head -5)"
cmp -s a.err n.err || fail "solve's messages differ: $(diff a.err n.err | head -5)"

# compare of the fixtures: every format, the chart and the messages alike.
for format in "" --markdown --json; do
  arm compare $format ./*.json >a.out 2>a.err
  astatus=$?
  "$native" compare $format ./*.json >n.out 2>n.err
  nstatus=$?
  [ "$astatus" = "$nstatus" ] || fail "compare $format: status $astatus on ARM64, $nstatus natively"
  cmp -s a.out n.out || fail "compare $format differs: $(diff a.out n.out | head -5)"
  cmp -s a.err n.err || fail "compare $format's messages differ: $(diff a.err n.err | head -5)"
done
arm compare --svg arm.svg node-a.json node-b.json laptop.json >/dev/null
"$native" compare --svg native.svg node-a.json node-b.json laptop.json >/dev/null
cmp -s arm.svg native.svg || fail "the chart differs"

# calibrate --runs 1 writes a report that the native kovel reads.
arm calibrate --runs 1 --label arm-node --output arm.json >a.out 2>a.err
status=$?
[ "$status" = 0 ] || fail "calibrate --runs 1: status $status, $(cat a.err)"
grep -q "^120 nurses ---> " a.out || fail "calibrate printed no table: $(cat a.out)"
# One run is too few: the report is read, and its sender asked to calibrate
# again (status 3).
"$native" compare --json arm.json >n.out 2>n.err
status=$?
[ "$status" = 3 ] || fail "the native kovel cannot read the ARM64 report (status $status): $(cat n.err)"
grep -q '"label":"arm-node"' n.out || fail "the ARM64 report's label is not read back: $(cat n.out)"
# Under qemu-user the system describes the build machine's x86-64 CPU: the
# ARM64 program knows that it ran emulated, and says so.
grep -q '"emulated":true' arm.json || fail "the report does not say that it ran emulated: $(cat arm.json)"
grep -q '"warnings":\[[^]]*"emulated"' n.out || fail "no emulated warning in the comparison: $(cat n.out)"
grep -q 'warning \[emulated\]' a.err || fail "calibrate gave no emulated warning: $(cat a.err)"

wait "$benchmark"
status=$?
[ "$status" = 0 ] || fail "Benchmark_KOVEL: status $status, $(cat b.err)"
[ "$(head -1 b.out)" = "For each stage, you can run your solver for the following time:" ] ||
  fail "Benchmark_KOVEL printed no heading: $(cat b.out)"
[ "$(grep -cE '^[0-9]+ nurses ---> [0-9]+\.[0-9]{2} seconds$' b.out)" = 7 ] ||
  fail "Benchmark_KOVEL did not print the seven lines: $(cat b.out)"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "ARM64 programs: every check passed"
