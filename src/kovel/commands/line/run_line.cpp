// kovel run's and kovel check-run's options and the checks of their values.
#include <filesystem>

#include "kovel/commands/line/command_line.h"
#include "kovel/commands/run.h"
#include "kovel/report/solver_run_check.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/text/escape.h"
#include "kovel/text/input.h"
#include "kovel/text/numbers.h"

namespace {

struct RunValues {
  RunOptions options;
  std::string nurses, seconds, wall, memory, grace, max_age;
  bool no_cgroup = false;
  bool pty = false, no_pty = false;
  std::vector<std::string> before_dashes;
};

bool seconds_option(const char* name, const std::string& text, double lo, std::optional<double>& into) {
  const Seconds s = parse_seconds(text, lo, RUN_SECONDS_MOST);
  if (s.problem) {
    complain(std::string(name) + ": " + s.problem->message + help_hint("run"));
    return false;
  }
  into = s.value;
  return true;
}

// Checks the values given and fills the options; false after saying what
// is wrong.
bool take_values(const CLI::App* cmd, RunValues& v, const Invocation& call) {
  RunOptions& o = v.options;
  o.command = call.trailing;
  if (!v.before_dashes.empty()) {
    complain("put the solver's command after --: kovel run ... -- " + printable(v.before_dashes.front(), Shown::Utf8) + " ..." +
             help_hint("run"));
    return false;
  }
  if (o.command.empty() || o.command.front().empty()) {
    complain("run needs the solver's command after --: kovel run ... -- COMMAND [ARGS...]" + help_hint("run"));
    return false;
  }
  const bool report = cmd->count("--report") > 0, seconds = cmd->count("--seconds") > 0;
  const bool nurses = cmd->count("--nurses") > 0, receipt = cmd->count("--receipt") > 0;
  if (report && !file_named("run", "--report", *o.report)) return false;
  if (receipt && !file_named("run", "--receipt", *o.receipt)) return false;
  if (seconds == nurses) {
    complain(std::string(seconds ? "--seconds and --nurses both give the limit; give one of them"
                                 : "run needs its limit: --report FILE --nurses N, or --seconds S") +
             help_hint("run"));
    return false;
  }
  if (nurses && !report) {
    complain("--nurses needs the calibration --report FILE whose limit it picks" + help_hint("run"));
    return false;
  }
  if (receipt && !nurses) {
    complain("--receipt needs --report FILE and --nurses N: the receipt grants a limit for each" + help_hint("run"));
    return false;
  }
  if (nurses) {
    const auto n = whole_option("run", "--nurses", v.nurses, 1, RUN_NURSES_MOST);
    if (!n) return false;
    o.nurses = static_cast<int>(*n);
  }
  if (seconds && !seconds_option("--seconds", v.seconds, 0, o.seconds)) return false;
  if (cmd->count("--wall") > 0 && !seconds_option("--wall", v.wall, 0, o.wall)) return false;
  if (cmd->count("--grace") > 0) {
    const Seconds s = v.grace == "0" ? Seconds{0, std::nullopt} : parse_seconds(v.grace, 0, RUN_GRACE_MOST);
    if (s.problem) {
      complain("--grace: " + s.problem->message + help_hint("run"));
      return false;
    }
    o.grace = s.value;
  }
  if (cmd->count("--max-age") > 0) {
    const Seconds s = parse_seconds(v.max_age, 0, 36500);
    if (s.problem) {
      complain("--max-age: " + s.problem->message + help_hint("run"));
      return false;
    }
    o.max_age_days = s.value;
  }
  if (cmd->count("--memory") > 0) {
    const WholeNumber n = parse_bytes(v.memory);
    if (n.problem) {
      complain("--memory: " + n.problem->message + help_hint("run"));
      return false;
    }
    o.memory = static_cast<std::uint64_t>(n.value);
  }
  if (cmd->count("--record") > 0 && !file_named("run", "--record", *o.record)) return false;
  o.use_cgroup = !v.no_cgroup;
  if (v.pty || v.no_pty) o.terminal = v.pty;
  return true;
}

}  // namespace

Command add_run(CLI::App& app) {
  auto values = std::make_shared<RunValues>();
  RunValues& v = *values;
  CLI::App* cmd = app.add_subcommand("run", "Run a solver within this machine's time limit, and record the run");
  ValueKinds kinds;
  // The solver's command stands after "--", which the parser never sees;
  // declared here for the help, and refused where it stands before.
  taking(cmd->add_option("COMMAND", v.before_dashes, "The solver and its arguments, after --: -- COMMAND [ARGS...]"),
         ValueKind{"ARGS", true}, kinds);
  taking(cmd->add_option("--report", v.options.report,
                         "This machine's calibration report (calibrate --output); it must be of this machine"),
         FILE_VALUE, kinds);
  taking(cmd->add_option("--nurses", v.nurses,
                         "Run within the report's limit for N nurses (" + nurse_counts_text() + ")"),
         {"N"}, kinds);
  taking(cmd->add_option("--receipt", v.options.receipt,
                         "Run within the limit the organiser's receipt (LABEL.receipt.json of compare --receipts) "
                         "grants the report for N nurses"),
         FILE_VALUE, kinds);
  taking(cmd->add_option("--seconds", v.seconds, "Run within S seconds of CPU instead, an organiser's own figure"),
         {"S"}, kinds);
  taking(cmd->add_option("--wall", v.wall, "Limit the wall time to S seconds as well"), {"S"}, kinds);
  taking(cmd->add_option("--memory", v.memory,
                         "Stop the solver when its processes' resident memory passes BYTES (such as 4G or 512M)"),
         {"BYTES"}, kinds);
  taking(cmd->add_option("--grace", v.grace,
                         "Seconds between the request to terminate, at a limit, and the kill (default " +
                             format_number("%g", RUN_GRACE_SECONDS) + ", at most " + format_number("%g", RUN_GRACE_MOST) +
                             ")"),
         {"S"}, kinds);
  taking(cmd->add_option("--record", v.options.record,
                         "Write the run's record to FILE, as JSON, for the organiser (kovel show and kovel "
                         "check-run read it)"),
         FILE_VALUE, kinds);
  taking(cmd->add_option("--max-age", v.max_age,
                         "Refuse a report calibrated more than DAYS days ago (default " +
                             format_number("%g", RUN_MAX_AGE_DAYS) + ")"),
         {"DAYS"}, kinds);
  cmd->add_flag("--force", v.options.force,
                "Run under another machine's or an old report anyway; the record says how they differ");
  cmd->add_flag("--no-cgroup", v.no_cgroup,
                "Count the solver's processes without a cgroup of their own: by a task clock where one can be "
                "opened, else as the process tree shows them (where kovel may make a cgroup, it does, so that no "
                "process escapes the count)");
  CLI::Option* pty = cmd->add_flag("--pty", v.pty,
                                   "Give the solver a pseudo-terminal for its standard output, so that C's and "
                                   "Python's write each line as it ends (the default where kovel's own standard "
                                   "output is a terminal)");
  cmd->add_flag("--no-pty", v.no_pty, "Give the solver a pipe for its standard output, as it is elsewhere")
      ->excludes(pty);
  cmd->footer(std::string("The limit is on CPU time, user and system, of the solver and every process it starts, as the "
                          "calibration measured it. At the limit the solver's processes are asked to terminate, and "
                          "killed after the grace. Its output passes through unchanged; the record keeps the CPU and "
                          "wall time at which each line of its standard output appeared.\n\n"
                          "Example:\n"
                          "  kovel run --report me.json --nurses 120 --record r.json -- ./solver in.txt\n"
                          "      Runs the solver within this machine's limit for 120 nurses, and records it.\n\n"
                          "Exit status:\n"
                          "  the solver's own, where it ended by itself within the limit\n"
                          "  124  a limit stopped it\n"
                          "  128+N  it was ended by signal N, or kovel run was interrupted by it\n"
                          "  1  kovel's own failure, named on standard error (a report of another machine, a "
                          "solver that cannot be started, a record that cannot be written)\n"
                          "  2  a usage error\n"));
  return {cmd, true, [values, cmd](const Invocation& call) {
            if (!take_values(cmd, *values, call)) return EXIT_USAGE;
            return run_solver(values->options);
          },
          kinds};
}

namespace {

struct CheckRunValues {
  CheckRunOptions options;
  std::string seconds;
  bool json = false, csv = false;
};

// Checks the values given and fills the options; false after saying what
// is wrong.
bool take_check_values(const CLI::App* cmd, CheckRunValues& v) {
  CheckRunOptions& o = v.options;
  for (const std::string& record : o.records)
    if (!file_named("check-run", "a RECORD", record)) return false;
  for (const std::string& report : o.reports)
    if (!file_named("check-run", "--report", report)) return false;
  for (const std::string& instance : o.instances)
    if (!file_named("check-run", "--instance", instance)) return false;
  for (const auto& [option, path] : {std::pair{"--receipt", o.receipt}, std::pair{"--receipts", o.receipts},
                                     std::pair{"--output", o.output}})
    if (path && !file_named("check-run", option, *path)) return false;
  const bool seconds = cmd->count("--seconds") > 0;
  if (int(seconds) + int(o.receipt.has_value()) + int(o.receipts.has_value()) > 1) {
    complain("--receipt, --receipts and --seconds each give the limit granted; give one of them" +
             help_hint("check-run"));
    return false;
  }
  if (seconds) {
    const Seconds s = parse_seconds(v.seconds, 0, RUN_SECONDS_MOST);
    if (s.problem) {
      complain("--seconds: " + s.problem->message + help_hint("check-run"));
      return false;
    }
    o.seconds = s.value;
  }
  std::error_code error;
  if (o.receipts && !std::filesystem::is_directory(*o.receipts, error)) {
    complain("--receipts: " + shown_path(*o.receipts) + " is not a folder" + help_hint("check-run"));
    return false;
  }
  if (o.output && o.records.size() > 1) {
    complain("--output is the solution of one run: give one RECORD with it" + help_hint("check-run"));
    return false;
  }
  if (v.json && v.csv) {
    complain("--json and --csv cannot be given together" + help_hint("check-run"));
    return false;
  }
  using Format = CheckRunOptions::Format;
  o.format = v.json ? Format::Json : v.csv ? Format::Csv : Format::Text;
  return true;
}

}  // namespace

Command add_check_run(CLI::App& app) {
  auto values = std::make_shared<CheckRunValues>();
  CheckRunOptions& o = values->options;
  CLI::App* cmd = app.add_subcommand("check-run", "Check solvers' run records against their calibration reports");
  ValueKinds kinds;
  taking(cmd->add_option("RECORD", o.records, "Run records written by run --record"), FILE_VALUE, kinds)->required();
  taking(cmd->add_option("--report", o.reports,
                         "The calibration report the runs were made under; give it once for each report, and each "
                         "record is held to the one whose digest it names"),
         FILE_VALUE, kinds)
      ->required();
  taking(cmd->add_option("--receipt", o.receipt,
                         "The organiser's own copy of the receipt (LABEL.receipt.json of compare --receipts): the "
                         "runs are held to the limit it grants"),
         FILE_VALUE, kinds);
  taking(cmd->add_option("--receipts", o.receipts,
                         "The folder DIR of compare --receipts: each run is held to the limit its report's receipt "
                         "grants"),
         ValueKind{"DIR", true}, kinds);
  taking(cmd->add_option("--seconds", values->seconds, "Hold the runs to S seconds of CPU, the organiser's own figure"),
         {"S"}, kinds);
  taking(cmd->add_option("--instance", o.instances,
                         "A published instance: a run must have been given one of them (give each once)"),
         FILE_VALUE, kinds);
  taking(cmd->add_option("--output", o.output,
                         "The solution file the contestant sent: it must be the run's standard output"),
         FILE_VALUE, kinds);
  cmd->add_flag("--json", values->json, "The checks as JSON, each record with all its findings");
  cmd->add_flag("--csv", values->csv, "The checks as CSV for spreadsheets, a row each");
  cmd->footer(std::string("Says whether each run was made under its report, unchanged, on its machine, after it, "
                          "within the limit granted (the receipt's, the organiser's seconds, or else the report's "
                          "own) and its wall limit, on a published instance and with the output sent; which lines "
                          "came after the limit; and what a record cannot prove. A run complies only if its CPU "
                          "time at its end is within " +
                          format_number("%g", RUN_CPU_TOLERANCE) +
                          " s of the limit, whether kovel stopped it or it stopped itself. One RECORD is told "
                          "finding by finding, several as a table.\n\n"
                          "Examples:\n"
                          "  kovel check-run run.json --report a.json --receipt a.receipt.json\n"
                          "      Holds one run to the limit the organiser's receipt grants.\n"
                          "  kovel check-run runs/*.json --report a.json --report b.json --receipts r/\n"
                          "      Holds each run to its report's receipt in r/, as a table.\n\n") +
              EXIT_STATUSES + "  3  a run does not comply; the findings say why\n");
  return {cmd, false, [values, cmd](const Invocation&) {
            if (!take_check_values(cmd, *values)) return EXIT_USAGE;
            return run_check_run(values->options);
          },
          kinds};
}
