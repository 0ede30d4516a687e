#!/usr/bin/env bash
# The man pages render: each names itself, has its sections, and groff
# finds nothing wrong in it.
# The pages of kovel, calibrate, compare and show name every warning code
# that the warnings page documents.
# Usage: man-pages.sh DIRECTORY WARNINGS_PAGE PAGE...
set -euo pipefail
dir=$1
warnings_page=$2
shift 2
codes=$(sed -n 's/^| `\([a-z-]*\)` |.*/\1/p' "$warnings_page")
[ "$(wc -w <<<"$codes")" -ge 13 ] || { echo "man-pages: no warning codes in $warnings_page" >&2; exit 1; }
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
  case $page in
    kovel | kovel-calibrate | kovel-compare | kovel-show)
      for code in $codes; do
        grep -qw -- "$code" <<<"$text" || fail "$page: does not name the warning $code"
      done ;;
  esac
done
echo "man-pages: $# pages render"
