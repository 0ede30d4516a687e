#!/usr/bin/env bash
# Checks the Linux ARM64 package: cpack's .tar.gz in build-arm64/ holds the
# two programs, statically linked for ARM64, the README and the cluster job
# script, and the unpacked programs run under qemu-aarch64 with no ARM64
# library on the machine's search path. Needs the linux-arm64 preset built.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-arm64: $*" >&2; exit 1; }
[ -f build-arm64/CMakeCache.txt ] || fail "build the linux-arm64 preset first"
qemu=$(sed -n 's/^KOVEL_QEMU_AARCH64:FILEPATH=//p' build-arm64/CMakeCache.txt)
[ -x "$qemu" ] || fail "no qemu-aarch64 found when the linux-arm64 preset was configured"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-arm64/CMakeCache.txt)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd build-arm64 && cpack >"$tmp/cpack.log") || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
archive=build-arm64/kovel-$version-Linux-aarch64.tar.gz
[ -f "$archive" ] || fail "no $archive"
[ -z "$(ls build-arm64/*.deb 2>/dev/null)" ] || fail "a .deb was made for ARM64"
tar -xzf "$archive" -C "$tmp"
dir=$tmp/kovel-$version-Linux-aarch64
for f in bin/Benchmark_KOVEL bin/kovel share/doc/kovel/README.md share/kovel/calibrate-nodes.sbatch; do
  [ -f "$dir/$f" ] || fail "the .tar.gz has no $f"
done

# ARM64 code, and no program interpreter: nothing to load at run time.
for program in Benchmark_KOVEL kovel; do
  headers=$(aarch64-linux-gnu-readelf -h -l "$dir/bin/$program")
  grep -q 'Machine:.*AArch64' <<<"$headers" || fail "$program is not an ARM64 program"
  ! grep -q 'INTERP' <<<"$headers" || fail "$program is dynamically linked"
done
echo "check-arm64: both programs are static ARM64 programs"

# Run from an empty directory with an empty environment: no sysroot, no
# QEMU_LD_PREFIX, no ARM64 library anywhere qemu would look.
mkdir "$tmp/empty"
cd "$tmp/empty"
[ "$(env -i "$qemu" "$dir/bin/kovel" --version)" = "kovel $version" ] || fail "the unpacked kovel does not run"
env -i "$qemu" "$dir/bin/kovel" limits --msecs 1000 | grep -qx '120 nurses ---> 19.53 seconds' ||
  fail "the unpacked kovel prints wrong limits"
echo "check-arm64: $archive unpacked; its kovel $version runs under qemu-aarch64"
