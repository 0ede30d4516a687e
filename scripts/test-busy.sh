#!/usr/bin/env bash
# Runs the tests of a build tree (default: the release preset's) as a shared
# CI machine runs them: with two CPU-bound programs beside them for the
# whole run, so that a test which needs a quiet machine shows whether it
# makes its own conditions or skips with the reason. Build first.
# Usage: scripts/test-busy.sh [PRESET] [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
busy=()
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT
echo "test-busy.sh: two busy programs (${busy[*]}) beside the $preset tests"
ctest --preset "$preset" -j"$(nproc 2>/dev/null || echo 2)" "$@"
