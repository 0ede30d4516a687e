#!/usr/bin/env bash
# Makes anew what kovel-generate makes and the source tree keeps: the shell
# completions in packaging/completions, from kovel's command line (after an
# option was added or changed), the sample reports of the current format in
# tests/fixtures, the JSON Schema of each format in docs/schema and the
# table of fields in docs/report-format.md (after the format changed). Builds
# kovel-generate in build/ (the release preset) first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target kovel-generate
build/src/kovel/kovel-generate completions packaging/completions
build/src/kovel/kovel-generate fixtures tests/fixtures
build/src/kovel/kovel-generate schemas docs/schema
build/src/kovel/kovel-generate format-page docs/report-format.md
echo "generate.sh: packaging/completions, the current-format reports in tests/fixtures, the schemas in" \
  "docs/schema and the table of fields in docs/report-format.md made anew"
