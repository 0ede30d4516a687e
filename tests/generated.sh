#!/usr/bin/env bash
# The shell completions kept in the source tree are those kovel-generate
# makes from the command line now: an option added, renamed or described
# anew is in every shell's completion. scripts/generate.sh makes them anew.
# Usage: generated.sh KOVEL_GENERATE COMPLETIONS_DIR
set -euo pipefail
generate=$1 kept=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$generate" completions "$tmp"
for file in kovel.bash _kovel kovel.fish; do
  diff -u "$kept/$file" "$tmp/$file" >&2 ||
    { echo "generated: $kept/$file is not what the command line makes; run scripts/generate.sh" >&2; exit 1; }
done
echo "generated: the completions are the command line's"
