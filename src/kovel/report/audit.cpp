#include "kovel/report/audit.h"

#include <algorithm>

#include "kovel/report/figures.h"
#include "kovel/report/verdict.h"

namespace {

bool holds(const std::vector<Warning>& warnings, const std::string& code) {
  return std::any_of(warnings.begin(), warnings.end(), [&](const Warning& w) { return w.code == code; });
}

bool holds(const std::vector<std::string>& codes, const std::string& code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

Audit audit(const Report& r) {
  Audit a;
  // The rules calibrate applied when it wrote the report, to the report's
  // own data: what it should state.
  const Judgement own = judge(r.runs, summarize(r.runs, r.version), r.machine, r.build, r.memory_latency, r.version, r.version);
  a.own = own.warnings;
  for (const Warning& w : a.own) {
    a.codes.push_back(w.code);
    if (!holds(r.warnings, w.code)) a.unstated.push_back(w.code);
  }
  for (const Warning& w : r.warnings)
    if (!holds(a.codes, w.code)) a.codes.push_back(w.code);
  // Today's rules, wherever the report's facts allow: for a report of
  // today's format, its own.
  Judgement today = r.version == REPORT_VERSION
                        ? own
                        : judge(r.runs, summarize(r.runs), r.machine, r.build, r.memory_latency, REPORT_VERSION, r.version);
  for (const Warning& w : today.warnings)
    if (!holds(a.own, w.code)) a.newer.push_back(w.code);
  a.implied = std::move(today.warnings);
  a.not_known = std::move(today.not_known);
  return a;
}
