# Fish completion for kovel: its commands, each command's options, and file
# names where a file is asked for.
# kovel-generate makes this file from kovel's own command line; do not edit it.
set -l commands solve calibrate compare show limits
complete -c kovel -f
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a solve -d 'Solve positions of one\'s own, exactly'
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a calibrate -d 'Measure this machine and print its time limits'
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a compare -d 'Compare the reports of many machines'
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a show -d 'Show one report in full, in words'
complete -c kovel -n "not __fish_seen_subcommand_from $commands" -a limits -d 'Print the time limits for a measured time'
complete -c kovel -s h -l help -d 'Print this help message and exit'
complete -c kovel -s V -l version -d 'Display program version information and exit'
complete -c kovel -n '__fish_seen_subcommand_from solve' -l json -d 'One JSON object per line'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l runs -x -a 'auto' -d 'auto (the default): as many runs as the median\'s precision needs; or exactly N runs, 1 to 1000'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l min-runs -x -d 'With --runs auto, at least N runs, 2 to 1000 (default 6)'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l max-runs -x -d 'With --runs auto, at most N runs, 2 to 1000 (default 12)'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l precision -x -d 'With --runs auto, stop once the median is known to within PCT percent either way (default 1)'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l json -d 'Print the whole report as JSON'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l output -r -F -d 'Write the report to FILE: a new or empty file, or a calibration report it replaces (any other file is kept)'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l label -x -d 'Name of this machine in the report (default: the host name)'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l strict -d 'Exit with status 3 when there are warnings'
complete -c kovel -n '__fish_seen_subcommand_from calibrate' -l quiet -d 'No progress line on the terminal'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l baseline -x -d 'Label of the report the others are compared with (default: the first accepted report)'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l min-version -x -d 'Leave out, each with the reason, the reports of a format older than N (1 to 5, this kovel\'s)'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l margin -x -d 'Read a speed as fast as the baseline\'s where its whole interval lies within PCT percent of it (default 2, the verdict\'s limit on a median\'s precision: at 120 nurses, on a machine of 25 s a run, 10 s of its 488 s)'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l policy -r -F -d 'Decide each report by the organiser\'s policy in FILE, in TOML: which doubt decides what, which figure the granted limits come from, the oldest calibration and format accepted, the baseline (default: kovel\'s own, which docs/compare.md describes)'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l receipts -r -F -d 'Also write, into the folder DIR, a receipt for each contestant: LABEL.receipt.txt in words (the decision, why, the limits granted and what to do next) and LABEL.receipt.json'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l full-paths -d 'Name each report\'s file with its folders on the page, in the chart and in Markdown (by default the name alone, which publishes nothing of your folders)'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l markdown -d 'A Markdown table with all limits'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l json -d 'The comparison as JSON'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l csv -d 'The comparison as CSV for spreadsheets, with the columns of --json'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l svg -r -F -d 'Also draw the comparison as an SVG chart; - writes it to standard output instead of the table'
complete -c kovel -n '__fish_seen_subcommand_from compare' -l html -r -F -d 'Also make one HTML page to publish, whole in itself: the table, the chart, each report in words and the JSON; - writes it to standard output instead of the table'
complete -c kovel -n '__fish_seen_subcommand_from compare' -F
complete -c kovel -n '__fish_seen_subcommand_from show' -F
complete -c kovel -n '__fish_seen_subcommand_from limits' -l msecs -x -d 'The measured time of the search in ms plus one, 1 to 2147483647: a report\'s median (kovel show), or the msecs= that kovel solve prints'
complete -c kovel -n '__fish_seen_subcommand_from limits' -l json -d 'One JSON object'
