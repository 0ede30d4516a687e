#!/usr/bin/env bash
# How compare scales: N copies (default 10000) of a real report spread over
# 200 CPU models, each with a label of its own, then kovel-generate's crowd
# of 1,000 reports of the hardest kind (nine runs whose four probes follow
# them, with ties), each compared as a table, as JSON and as an HTML page;
# prints the user CPU seconds of each. Usage:
#   scripts/bench-compare.sh [N] [KOVEL]
# KOVEL defaults to the release build's build/src/kovel/kovel, and
# kovel-generate is the one beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
kovel=${2:-build/src/kovel/kovel}
generate=$(dirname "$kovel")/kovel-generate
for program in "$kovel" "$generate"; do
  [ -x "$program" ] || { echo "bench-compare.sh: no $program (build the release preset first)" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$count" "$dir" tests/fixtures/node-a.json <<'PY'
import json, sys
count, folder, source = int(sys.argv[1]), sys.argv[2], sys.argv[3]
report = json.load(open(source))
for i in range(count):
    report["label"] = "node-%05d" % i
    # Models written as their makers write them, and as people retype them.
    model = "CPU model %03d" % (i % 200)
    report["machine"]["cpu_model"] = model.upper() if i % 7 == 0 else model
    with open("%s/r%05d.json" % (folder, i), "w") as f:
        json.dump(report, f)
PY
mkdir "$dir/crowd"
"$generate" crowd "$dir/crowd"
# The user CPU time of one compare, as bash's time keyword reports it.
TIMEFORMAT='%U'
for set in copies crowd; do
  if [ "$set" = copies ]; then files=("$dir"/r*.json); else files=("$dir"/crowd/*.json); fi
  for format in "" --json "--html -"; do
    seconds=$( { time "$kovel" compare $format "${files[@]}" >/dev/null 2>"$dir/err"; } 2>&1 ) || true
    echo "compare ${format:-(table)} of ${#files[@]} reports ($set): $seconds s user CPU"
  done
done
