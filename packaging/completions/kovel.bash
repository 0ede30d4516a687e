# Bash completion for kovel: its commands, each command's options, and file
# names where a file is asked for (reports, the output, the chart, the page).
# kovel-generate makes this file from kovel's own command line; do not edit it.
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
      COMPREPLY=($(compgen -W "solve calibrate compare show limits run check-run" -- "$cur"))
    fi
    return
  fi
  local options="" reports=""
  case $command in
    solve)
      options="--help --json --version" ;;
    calibrate)
      case $prev in
        --output) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --runs) COMPREPLY=($(compgen -W "auto" -- "$cur")); return ;;
        --min-runs | --max-runs | --precision | --label) return ;;
      esac
      options="--help --runs --min-runs --max-runs --precision --json --output --label --strict --quiet --version" ;;
    compare)
      case $prev in
        --policy | --receipts | --svg | --html) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --baseline | --min-version | --margin) return ;;
      esac
      options="--help --baseline --min-version --margin --policy --receipts --full-paths --markdown --json --csv --svg --html --version" reports=1 ;;
    show)
      options="--help --version" reports=1 ;;
    limits)
      case $prev in
        --msecs) return ;;
      esac
      options="--help --msecs --json --version" ;;
    run)
      case $prev in
        --report | --receipt | --record) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --nurses | --seconds | --wall | --memory | --grace | --max-age) return ;;
      esac
      options="--help --report --nurses --receipt --seconds --wall --memory --grace --record --max-age --force --no-cgroup --pty --no-pty --version" reports=1 ;;
    check-run)
      case $prev in
        --report | --receipt | --receipts | --instance | --output) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --seconds) return ;;
      esac
      options="--help --report --receipt --receipts --seconds --instance --output --json --csv --version" reports=1 ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -n $reports ]]; then
    # Reports: JSON files, and directories on the way to them.
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
  fi
}
complete -F _kovel kovel
