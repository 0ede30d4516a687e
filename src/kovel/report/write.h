// Writing a report: the report of a calibration's runs, and its JSON, each
// section written from its fields' descriptors (report/schema.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovel/report/model.h"
#include "kovel/report/schema.h"

// The report of a calibration's runs: the summary, the verdict and the
// limits (from the median) drawn from them.
Report make_report(std::string label, std::string started, MachineFacts machine, BuildFacts build,
                  std::vector<RunRecord> runs,
                  std::optional<MemoryLatency> memory_latency = std::nullopt);

// A record as the object of its section: each field of the list, in its
// order.
template <class R>
Document section_json(const R& record, std::span<const Field<R>> fields);

// The machine's facts with the memory latency the report keeps beside them.
Document machine_json(const Report& report);

// The limits as JSON; `with_range` adds the limits of the interval's ends.
Document limits_json(const std::vector<Limit>& limits, bool with_range);

// A run as a report holds it.
Document run_json(const RunRecord& run);

Document report_json(const Report& report);

// The document as text, one line, with any ill-formed UTF-8 in it replaced.
std::string dump_json(const Document& document);
