// A solver's run in words: the line kovel run ends with, the record as
// kovel show explains it, and an organiser's check of it.
#pragma once

#include <optional>
#include <string>

#include "kovel/report/solver_run.h"
#include "kovel/report/solver_run_check.h"

// One line: the CPU and wall time used against the limit, how the solver
// ended, and where the record went.
std::string run_summary(const SolverRun& run, const std::optional<std::string>& record);

// The whole record in words, for kovel show.
std::string solver_run_text(const std::string& file, const SolverRun& run);

// The findings of kovel check-run, each marked, and the verdict.
std::string check_run_text(const SolverRunCheck& check, const std::string& record, const std::string& report);
