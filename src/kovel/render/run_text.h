// A solver's run in words: the line kovel run ends with, the record as
// kovel show explains it, and an organiser's check of it, one record's
// findings or many records' as a table, in text, JSON and CSV.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kovel/report/solver_run.h"
#include "kovel/report/solver_run_check.h"

// What show says, and the docs tell a contestant, where a solver printed
// nothing on its standard output.
inline constexpr char NOTHING_PRINTED[] =
    "Its standard output is a pipe, not a terminal, so a solver may keep what it prints in a buffer until it "
    "exits, and one killed, or ended by SIGTERM before it flushes, loses it all. Flush each solution as you "
    "print it (fflush(stdout), print(..., flush=True)), and on SIGTERM flush and exit within the grace.";

// One line: the CPU and wall time used against the limit, how the solver
// ended, and where the record went.
std::string run_summary(const SolverRun& run, const std::optional<std::string>& record);

// The whole record in words, for kovel show.
std::string solver_run_text(const std::string& file, const SolverRun& run);

// The findings of kovel check-run, each marked, and the verdict.
std::string check_run_text(const SolverRunCheck& check, const std::string& record, const std::string& report);

// A record checked among many: the record's file, the report it was held
// to (none where none of those given is its), the record where it could
// be read, and the findings (one that fails where it could not).
struct CheckedRecord {
  std::string record;
  std::optional<std::string> report;
  std::optional<SolverRun> run;
  SolverRunCheck check;
};

// Many records' checks: a row each, with the first failure under those
// that do not comply, as text; each with all its findings, as JSON; a row
// each with its failures, as CSV (RFC 4180, CR-LF line ends).
std::string checked_records_text(const std::vector<CheckedRecord>& records);
std::string checked_records_json(const std::vector<CheckedRecord>& records);
std::string checked_records_csv(const std::vector<CheckedRecord>& records);
