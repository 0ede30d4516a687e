#!/usr/bin/env bash
# Builds the project twice, with the release and the sanitize presets
# (AddressSanitizer and UndefinedBehaviorSanitizer), runs the whole test
# suite in each, then checks the build without GoogleTest, the installation
# and the packages, and calibrates a throw-away two-node Slurm cluster with the
# installed job script (as root). Run from anywhere; build trees go to build/ and
# build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/tinyxml2.h ] || need+=(libtinyxml2-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v script >/dev/null || need+=(bsdutils)
command -v pgrep >/dev/null || need+=(procps)
command -v chattr >/dev/null || need+=(e2fsprogs)
# A throw-away Slurm cluster runs the cluster job script; it needs root.
if [ "$(id -u)" -eq 0 ]; then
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
