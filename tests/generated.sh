#!/usr/bin/env bash
# What the source tree keeps of kovel-generate's making is what it makes
# now: the shell completions (an option added, renamed or described anew is
# in every shell's completion) and the sample reports of the current
# format (a new format or field is in them). scripts/generate.sh makes
# them anew.
# Usage: generated.sh KOVEL_GENERATE COMPLETIONS_DIR FIXTURES_DIR
set -euo pipefail
generate=$1 kept=$2 fixtures=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$generate" completions "$tmp"
for file in kovel.bash _kovel kovel.fish; do
  diff -u "$kept/$file" "$tmp/$file" >&2 ||
    { echo "generated: $kept/$file is not what the command line makes; run scripts/generate.sh" >&2; exit 1; }
done
mkdir "$tmp/fixtures"
"$generate" fixtures "$tmp/fixtures"
for file in "$tmp"/fixtures/*.json; do
  diff -u "$fixtures/${file##*/}" "$file" >&2 ||
    { echo "generated: $fixtures/${file##*/} is not what kovel writes now; run scripts/generate.sh" >&2; exit 1; }
done
echo "generated: the completions are the command line's, the sample reports the current format's"
