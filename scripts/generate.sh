#!/usr/bin/env bash
# Makes anew what kovel-generate makes and the source tree keeps: the shell
# completions in packaging/completions, from kovel's command line (after an
# option was added or changed), and the sample reports of the current
# format in tests/fixtures (after the format changed). Builds
# kovel-generate in build/ (the release preset) first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target kovel-generate
build/src/kovel/kovel-generate completions packaging/completions
build/src/kovel/kovel-generate fixtures tests/fixtures
echo "generate.sh: packaging/completions and the current-format reports in tests/fixtures made anew"
