#!/usr/bin/env bash
# Builds the project twice, with the release and the sanitize presets
# (AddressSanitizer and UndefinedBehaviorSanitizer), runs the whole test
# suite in each, then checks the build without GoogleTest, the installation
# and the packages, calibrates a throw-away two-node Slurm cluster with the
# installed job script (as root), and cross-builds the Windows programs and
# tests them under Wine (as root, which installs MinGW-w64 and Wine), and
# cross-builds the Linux ARM64 programs and tests them under qemu-aarch64
# (as root, which installs the cross compiler and qemu-user). Run from
# anywhere; build trees go to build/, build-sanitize/, build-windows/ and
# build-arm64/.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/tinyxml2.h ] || need+=(libtinyxml2-dev)
[ -f /usr/include/toml++/toml.h ] || need+=(libtomlplusplus-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v script >/dev/null || need+=(bsdutils)
command -v pgrep >/dev/null || need+=(procps)
command -v chattr >/dev/null || need+=(e2fsprogs)
# The man pages are made with help2man and rendered with man; the .deb is
# checked with lintian, and the RPM made and checked with rpm's tools.
command -v help2man >/dev/null || need+=(help2man)
command -v man >/dev/null || need+=(man-db)
command -v lintian >/dev/null || need+=(lintian)
command -v rpmbuild >/dev/null || need+=(rpm)
# compare --html's page is opened in headless Chromium.
command -v chromium >/dev/null || need+=(chromium)
# The folding of names is checked against the Unicode data of Debian's
# python3 and Unicode's confusables.
[ -x /usr/bin/python3 ] || need+=(python3)
[ -d /usr/lib/python3/dist-packages/confusable_homoglyphs ] || need+=(python3-confusable-homoglyphs)
# The reports' JSON Schemas are checked with an independent validator.
[ -d /usr/lib/python3/dist-packages/jsonschema ] || need+=(python3-jsonschema)
# A throw-away Slurm cluster runs the cluster job script, the Windows
# programs are cross-built with MinGW-w64 and tested under Wine, and the
# ARM64 programs cross-built with Debian's cross compiler and tested under
# qemu-aarch64; as root.
if [ "$(id -u)" -eq 0 ]; then
  command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
  command -v qemu-aarch64 >/dev/null || need+=(qemu-user)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
  [ -x /usr/lib/wine/wine64 ] || need+=(wine64 wine)
  command -v slurmctld >/dev/null || need+=(slurmctld)
  command -v slurmd >/dev/null || need+=(slurmd)
  command -v sbatch >/dev/null || need+=(slurm-client)
  command -v munged >/dev/null || need+=(munge)
  command -v python3 >/dev/null || need+=(python3)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (install them with apt-get as root)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)

for preset in release sanitize; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done

bash scripts/check-install.sh
bash scripts/check-slurm.sh

# The Windows programs, where MinGW-w64 and Wine are installed: the unit
# tests, the full search and the programs run as a user runs them, under
# Wine, then the .zip. Without them (not root), a note says so.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  cmake --preset windows
  cmake --build --preset windows -j"$jobs"
  ctest --preset windows -j"$jobs"
  bash scripts/check-windows.sh
else
  echo "test.sh: MinGW-w64 or Wine is not installed (run as root to install them): the Windows programs were not built or tested"
fi

# The Linux ARM64 programs, where the cross compiler and qemu-user are
# installed: the engine's tests with the full search, kovel's unit tests
# and the programs run as a user runs them, under qemu-aarch64; then the
# .tar.gz. Without them (not root), a note says so.
if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then
  cmake --preset linux-arm64
  cmake --build --preset linux-arm64 -j"$jobs"
  ctest --preset linux-arm64 -j"$jobs"
  bash scripts/check-arm64.sh
else
  echo "test.sh: the ARM64 cross compiler or qemu-user is not installed (run as root to install them): the ARM64 programs were not built or tested"
fi
