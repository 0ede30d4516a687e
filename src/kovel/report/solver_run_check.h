// The organiser's check of a solver's run record (kovel check-run): each
// finding, whether the run passes it, and the words for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kovel/report/model.h"
#include "kovel/report/receipt.h"
#include "kovel/report/solver_run.h"

// How far past its limit a run's CPU time may end and the run still keep
// to it, whether kovel stopped it or it stopped itself. Near a limit the
// watcher reads the tree's CPU time every few milliseconds, and a solver
// asked to terminate needs a moment to write its last solution and exit:
// bench-run.sh measures a cooperative solver, stopped by kovel at a 2 s
// limit, ending 0.007 to 0.03 s of CPU past it at the median, and 0.08 s at
// worst (four busy processes, counted by the process tree), and one that
// stops itself at its own budget ends well under a millisecond past it. A
// solver that spends the grace past its limit, or ignores the request,
// ends far beyond this; one of many processes or threads ends each of them
// within the same 0.1 s, and does best to stop itself before its limit.
inline constexpr double RUN_CPU_TOLERANCE = 0.1;
// The same for the wall time of a run held to a wall limit.
inline constexpr double RUN_WALL_TOLERANCE = 0.1;
// How far a record's limit may be from the one it names: limits are
// written to the hundredth of a second.
inline constexpr double LIMIT_SAME = 0.005;

// What was found: passed, failed, or said for the organiser's information.
enum class Found { Ok, Fails, Note };

struct RunFinding {
  Found mark;
  std::string words;
};

struct SolverRunCheck {
  std::vector<RunFinding> findings;
  bool complies() const;
  // The first finding that fails, where one does.
  const RunFinding* first_failure() const;
};

// What a run is checked against: the report it claims, and the limit the
// organiser granted (its own copy of the receipt, or its own seconds;
// neither: the report's own limit), the published instances and the
// solution file the contestant sent, by their digests.
struct RunGrant {
  const Report* report = nullptr;
  std::string report_sha256;
  std::optional<Receipt> receipt = {};
  std::optional<std::string> receipt_problem = {};  // a receipt that could not be had for this run
  std::optional<double> seconds = {};
  std::vector<std::string> instance_sha256 = {};
  std::optional<std::string> output_sha256 = {};
};

// Why a report cannot be run or checked under: its warnings leave out what
// its own data imply, or its label is one kovel would not write, as
// compare marks a report edited or written by hand. Empty where neither.
std::vector<std::string> report_changed(const Report& report);

// The limit, in CPU seconds, that the run is held to, or why there is none.
struct HeldTo {
  std::optional<double> seconds;
  std::string whose;  // "the receipt's"
};

// Checks that the run was made under the report (its digest), unchanged
// (report_changed), on its machine, after it, not forced, within the limit
// granted and RUN_CPU_TOLERANCE (and its wall limit), not interrupted, on a
// published instance and with the output sent; notes the lines printed
// after the limit and the last within it, what was checked, and what a
// record cannot prove.
SolverRunCheck check_solver_run(const SolverRun& run, const RunGrant& grant);
