# Fish completion for kovel: its commands, each command's options, and file
# names where a file is asked for.
set -l commands solve calibrate compare show limits
complete -c kovel -f
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a solve -d "Solve positions of one's own, exactly"
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a calibrate -d 'Measure this machine and print its time limits'
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a compare -d 'Compare the reports of many machines'
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a show -d 'Show one report in full, in words'
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a limits -d 'Print the time limits for a measured time'
complete -c kovel -s h -l help -d 'Print the help and exit'
complete -c kovel -s V -l version -d 'Print the version and exit'
complete -c kovel -n '__fish_seen_subcommand_from solve' -l json -d 'One JSON object per line'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l runs -x -a 'auto' -d 'auto, or a number of runs from 1 to 1000'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l min-runs -x -d 'With --runs auto, at least N runs'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l max-runs -x -d 'With --runs auto, at most N runs'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l precision -x -d 'With --runs auto, the precision to reach, in percent'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l json -d 'Print the whole report as JSON'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l output -r -F -d 'Write the report to FILE'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l label -x -d 'Name of this machine in the report'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l strict -d 'Exit with status 3 when there are warnings'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l quiet -d 'No progress line'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l baseline -x -d 'Label of the report the others are compared with'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l markdown -d 'A Markdown table'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l json -d 'The comparison as JSON'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l csv -d 'The comparison as CSV'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l svg -r -F -d 'Also draw an SVG chart'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l html -r -F -d 'Also make an HTML page'
complete -c kovel -n '__fish_seen_subcommand_from compare show' -F
complete -c kovel -n '__fish_seen_subcommand_from limits' -l msecs -x -d 'The measured time in ms plus one'
complete -c kovel -n '__fish_seen_subcommand_from limits' -l json -d 'One JSON object'
