// Made-up calibration reports for the tests of reports and renderers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kovel/calibration.h"
#include "kovel/report.h"

// Runs with the given msecs on a quiet machine.
inline std::vector<RunConditions> quietruns(std::vector<std::int32_t> msecs) {
  std::vector<RunConditions> runs;
  for (const std::int32_t m : msecs) runs.push_back({m, m, 3, 0});
  return runs;
}

inline MachineFacts quietmachine() {
  MachineFacts m;
  m.cpumodel = "AMD EPYC 7763 64-Core Processor";
  m.logicalcpus = 2;
  m.hugepages = "madvise";
  m.governor = "performance";
  m.loadaverage = std::array<double, 3>{0.5, 0.5, 0.5};
  return m;
}

inline BuildFacts releasebuild() { return {"1.0.0", "GCC 12.2.0", "Release", "-O3 -DNDEBUG", true, false}; }

inline Report samplereport(const std::string& label, std::vector<std::int32_t> msecs) {
  return makereport(label, "2026-12-15T09:32:30Z", quietmachine(), releasebuild(), quietruns(msecs));
}
