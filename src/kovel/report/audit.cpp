#include "kovel/report/audit.h"

#include <algorithm>

#include "kovel/report/figures.h"
#include "kovel/report/verdict.h"

namespace {

bool states(const std::vector<Warning>& warnings, const std::string& code) {
  return std::any_of(warnings.begin(), warnings.end(), [&](const Warning& w) { return w.code == code; });
}

}  // namespace

Audit audit(const Report& r) {
  Audit a;
  // The same rules calibrate applies, to the report's own data.
  a.implied = verdict(r.runs, summarize(r.runs), r.machine, r.build, r.memory_latency, r.version);
  for (const Warning& w : a.implied) {
    a.codes.push_back(w.code);
    if (!states(r.warnings, w.code)) a.unstated.push_back(w.code);
  }
  for (const Warning& w : r.warnings)
    if (std::find(a.codes.begin(), a.codes.end(), w.code) == a.codes.end()) a.codes.push_back(w.code);
  return a;
}
