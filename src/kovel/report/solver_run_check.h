// The organiser's check of a solver's run record (kovel check-run): each
// finding, whether the run passes it, and the words for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kovel/report/model.h"
#include "kovel/report/solver_run.h"

// How far past the limit a run may have been asked to end and still have
// kept to it: readings come at most a few hundredths of a second apart
// near a limit.
inline constexpr double STOP_LATE_SECONDS = 0.1;

struct RunFinding {
  bool passes;
  std::string words;
};
struct SolverRunCheck {
  std::vector<RunFinding> findings;
  bool complies() const;
};

// Checks that the run was made under this report (its digest), on its
// machine, after it, within its limit for the run's nurses (or the limit
// the record names, where it came from a receipt or the organiser's
// seconds) or held to it by kovel, within its wall limit, and, given the
// instance's digest, on that instance.
SolverRunCheck check_solver_run(const SolverRun& run, const Report& report, const std::string& report_sha256,
                                const std::optional<std::string>& instance_sha256);
