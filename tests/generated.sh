#!/usr/bin/env bash
# What the source tree keeps of kovel-generate's making is what it makes
# now: the shell completions (an option added, renamed or described anew is
# in every shell's completion), the sample reports of the current format (a
# new format or field is in them), the JSON Schema of each format and the
# format page's table of fields (a field described anew is in both), and the
# JSON Schema of each version of the run record (from its descriptors).
# scripts/generate.sh makes them anew.
# Usage: generated.sh KOVEL_GENERATE SOURCE_DIR
set -euo pipefail
generate=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Each file made into $tmp/$2 against the kept one in $1, by name.
same() {
  local kept=$1 made=$2 file
  for file in "$made"/*; do
    diff -u "$kept/${file##*/}" "$file" >&2 ||
      { echo "generated: $kept/${file##*/} is not what kovel-generate makes now; run scripts/generate.sh" >&2; exit 1; }
  done
}
mkdir "$tmp/completions" "$tmp/fixtures" "$tmp/schema" "$tmp/docs"
"$generate" completions "$tmp/completions"
same "$source/packaging/completions" "$tmp/completions"
"$generate" fixtures "$tmp/fixtures"
same "$source/tests/fixtures" "$tmp/fixtures"
"$generate" schemas "$tmp/schema"
same "$source/docs/schema" "$tmp/schema"
[ "$(ls "$source/docs/schema"/*.json | wc -l)" = "$(ls "$tmp/schema" | wc -l)" ] ||
  { echo "generated: docs/schema holds a schema of no report format or record version" >&2; exit 1; }
cp "$source/docs/report-format.md" "$tmp/docs/"
"$generate" format-page "$tmp/docs/report-format.md"
same "$source/docs" "$tmp/docs"
echo "generated: the completions are the command line's, the sample reports the current format's, the schemas" \
  "and the table of fields the report's own"
