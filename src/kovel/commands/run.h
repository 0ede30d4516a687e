// kovel run: a solver run within the limit this machine's calibration
// gives, its whole process tree held to it and recorded; kovel check-run:
// the organiser's check of such a record against the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kovel/report/model.h"
#include "kovel/report/solver_run.h"

struct RunOptions {
  std::optional<std::string> report;   // the calibration report
  std::optional<std::string> receipt;  // the organiser's receipt (its JSON) granting the limit
  std::optional<int> nurses;           // whose limit applies
  std::optional<double> seconds;       // or a limit of the organiser's own
  std::optional<double> wall;          // a wall-time limit as well
  std::optional<std::uint64_t> memory; // resident bytes of the whole tree
  double grace = RUN_GRACE_SECONDS;    // from the request to terminate to the kill
  std::optional<std::string> record;   // where the run's record goes
  double max_age_days = RUN_MAX_AGE_DAYS;  // the oldest calibration a run is made under
  bool force = false;                  // run under another machine's or an old report, and record it
  bool use_cgroup = true;             // false: count the process tree without one
  std::optional<bool> terminal;       // the solver's stdout a pseudo-terminal; unset: where kovel's own is a terminal
  std::vector<std::string> command;
};

// The status kovel run ends with when a limit stopped the solver.
inline constexpr int EXIT_LIMIT = 124;

int run_solver(const RunOptions& options);

struct CheckRunOptions {
  std::vector<std::string> records;
  std::vector<std::string> reports;     // the reports the runs claim, each found by its digest
  std::optional<std::string> receipt;   // the organiser's copy of the receipt granting the limit
  std::optional<std::string> receipts;  // or the folder of compare --receipts
  std::optional<double> seconds;        // or the organiser's own limit
  std::vector<std::string> instances;   // the published instances
  std::optional<std::string> output;    // the solution file sent, the run's standard output
  enum class Format { Text, Json, Csv } format = Format::Text;
};

// The status check-run ends with when the run does not comply.
inline constexpr int EXIT_NONCOMPLIANT = 3;

int run_check_run(const CheckRunOptions& options);

// A calibration report read and checked, with its digest; nothing after
// saying why not (named after `option`, where one names it).
struct LoadedReport {
  Report report;
  std::string sha256;
};
std::optional<LoadedReport> load_report(const std::string& path, const std::string& option);

// A file's SHA-256, taken as it streams; nothing after saying why not.
std::optional<std::string> file_sha256(const std::string& path, const std::string& option, const char* what);
