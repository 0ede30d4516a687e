#!/usr/bin/env bash
# The folding of names is the Unicode data's: the tables kept in the source
# tree are those scripts/fold-tables.py makes from Python's unicodedata and
# Unicode's confusables, and what kovel folds each code point to, alone, is
# what that data says, for every code point. Needs Debian's python3 and
# python3-confusable-homoglyphs (exit 77, skipped, without them).
# Usage: fold-table.sh KOVEL_GENERATE SOURCE_DIR
set -euo pipefail
generate=$1 source=$2
python=/usr/bin/python3
[ -x "$python" ] && "$python" -c 'import confusable_homoglyphs' 2>/dev/null ||
  { echo "fold-table: Debian's python3 with python3-confusable-homoglyphs is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$python" "$source/scripts/fold-tables.py" >"$tmp/fold_tables.h"
diff -q "$source/src/kovel/text/fold_tables.h" "$tmp/fold_tables.h" >/dev/null ||
  { echo "fold-table: src/kovel/text/fold_tables.h is not what the Unicode data makes; run scripts/fold-tables.py" >&2; exit 1; }
"$python" "$source/scripts/fold-tables.py" --expect >"$tmp/expected"
"$generate" folds "$tmp/folded"
if ! cmp -s "$tmp/expected" "$tmp/folded"; then
  echo "fold-table: kovel folds these code points otherwise than the Unicode data (code point, want, got):" >&2
  join -t "$(printf '\t')" "$tmp/expected" "$tmp/folded" | awk -F '\t' '$2 != $3' | head -20 >&2
  exit 1
fi
echo "fold-table: $(wc -l <"$tmp/expected") code points fold as the Unicode data says"
