#!/usr/bin/env bash
# Bash completion for kovel, sourced as bash-completion sources it: the
# commands complete from their start, each command's options are exactly
# those its --help lists, and a file is offered where one is asked for.
# Usage: completion.sh COMPLETION_SCRIPT KOVEL
set -euo pipefail
script=$1 kovel=$2
fail() { echo "completion: $*" >&2; exit 1; }

# shellcheck source=/dev/null
source "$script"

# The completions of the command line "$@", the last word being completed,
# sorted, one a line.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kovel
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

[ "$(complete_line kovel c | tr '\n' ' ')" = "calibrate check-run compare " ] ||
  fail "kovel c completes to: $(complete_line kovel c | tr '\n' ' ')"
[ "$(complete_line kovel '' | wc -l)" -eq 7 ] || fail "kovel completes to: $(complete_line kovel '')"

for command in solve calibrate compare show limits run check-run; do
  want=$("$kovel" "$command" --help | grep -oE '^  (-[a-zA-Z],)?--[a-z-]+' | sed 's/.*,//; s/^ *//' | sort)
  got=$(complete_line kovel "$command" --)
  [ "$got" = "$want" ] || fail "kovel $command -- completes to: $(echo $got); its help lists: $(echo $want)"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/a.json" "$tmp/a.txt"
[ "$(complete_line kovel compare "$tmp/a")" = "$tmp/a.json" ] ||
  fail "a report completes to: $(complete_line kovel compare "$tmp/a")"
[ "$(complete_line kovel compare --svg "$tmp/a" | wc -l)" -eq 2 ] ||
  fail "--svg does not complete to any file"
[ -z "$(complete_line kovel limits --msecs '')" ] || fail "--msecs completes to something"
echo "completion: commands, every command's options and file names complete"
