// Writing a report: the report of a calibration's runs, and its JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovel/report/model.h"

// Documents kovel writes keep their fields in the order given, so that a
// report reads from its format and version down to its limits.
using Document = nlohmann::ordered_json;

// The report of a calibration's runs: the summary, the verdict and the
// limits (from the median) drawn from them.
Report make_report(std::string label, std::string started, MachineFacts machine, BuildFacts build,
                  std::vector<RunRecord> runs,
                  std::optional<MemoryLatency> memory_latency = std::nullopt);

// The limits as JSON; `with_range` adds the limits of the interval's ends.
Document limits_json(const std::vector<Limit>& limits, bool with_range);

Document report_json(const Report& report);

// The document as text, one line, with any ill-formed UTF-8 in it replaced.
std::string dump_json(const Document& document);
