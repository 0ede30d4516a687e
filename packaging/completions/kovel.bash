# Bash completion for kovel: its commands, each command's options, and file
# names where a file is asked for (reports, the output, the chart).
_kovel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --) break ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  COMPREPLY=()
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "solve calibrate compare show limits" -- "$cur"))
    fi
    return
  fi
  case $prev in
    --output | --svg | --html)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --runs | --min-runs | --max-runs | --precision | --msecs | --label | --baseline) return ;;
  esac
  local options
  case $command in
    solve) options="--json" ;;
    calibrate) options="--runs --min-runs --max-runs --precision --json --output --label --strict --quiet" ;;
    compare) options="--baseline --markdown --json --csv --svg --html" ;;
    show) options="" ;;
    limits) options="--msecs --json" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help --version" -- "$cur"))
  elif [[ $command == compare || $command == show ]]; then
    # Reports: JSON files, and directories on the way to them.
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
  fi
}
complete -F _kovel kovel
