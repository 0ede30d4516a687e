#!/usr/bin/env bash
# The man pages render: each names itself, has its sections, and groff
# finds nothing wrong in it.
# Usage: man-pages.sh DIRECTORY PAGE...
set -euo pipefail
dir=$1
shift
fail() { echo "man-pages: $*" >&2; exit 1; }
for page in "$@"; do
  file="$dir/$page.1.gz"
  [ -f "$file" ] || fail "no $file"
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$dir/$page.warnings")
  [ ! -s "$dir/$page.warnings" ] || fail "$page: $(cat "$dir/$page.warnings")"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS|Exit status" "SEE ALSO"; do
    grep -qE "^ *($section)" <<<"$text" || fail "$page: no $section section"
  done
  grep -qE "^ +$page +- " <<<"$text" || fail "$page: its NAME is not $page"
done
echo "man-pages: $# pages render"
