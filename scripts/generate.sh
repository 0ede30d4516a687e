#!/usr/bin/env bash
# Makes the shell completions in packaging/completions anew from kovel's
# command line, after an option was added or changed. Builds kovel-generate
# in build/ (the release preset) first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target kovel-generate
build/src/kovel/kovel-generate completions packaging/completions
echo "generate.sh: packaging/completions made anew"
