// One report in words, as kovel show gives it: the machine, the build, each
// run with its conditions, the summary, each warning with what it means and
// what to do, and the limits. Every outside text is escaped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kovel/report/audit.h"
#include "kovel/report/model.h"

// The report read from `file`, with its audit.
std::string report_text(const std::string& file, const Report& report, const Audit& audit);

// The probes over the runs of a report of `format`, each with its lowest
// and highest reading ("180.0–210.5"), or nothing where no run has it: the
// memory access and the multiply-add step in ns, the waits for a CPU (from
// format 6 the search's own, before other tasks') and other tasks' for
// memory in ms.
struct ProbeShown {
  const char* name;
  const char* unit;
  std::optional<std::string> range;
};
std::vector<ProbeShown> probes_shown(const std::vector<RunRecord>& runs, int format);

// What the runs' spread follows, with the evidence: "the memory (rank
// correlation 0.71 over 12 runs)"; nothing where no probe follows it. It is
// sought only where the spread is in doubt (spread_in_doubt).
std::optional<std::string> spread_follows_text(const std::vector<RunRecord>& runs, int format);
