// Reading a report back, checked: each section's fields read as their
// descriptors say (report/schema.h), with their types, ranges and the
// formats that hold them, then the checks of one field against another
// (report/consistency.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kovel/report/model.h"

// The largest report kovel reads. A report of 1,000 runs (about 130 bytes
// each) with the longest label and every machine fact is under 200 KB; a
// larger file is refused unread.
inline constexpr std::size_t REPORT_MAX_BYTES = 1 << 20;

// A report read back: the report, or what is wrong with it ("field: reason").
struct CheckedReport {
  std::optional<Report> report;
  std::string error;
};

// Parses and checks a report: JSON, the format name and a version this
// kovel reads, then each section.
CheckedReport check_report(std::string_view text);

// A calibration run as this kovel's reports hold it, read from the object at `path` of
// a document whose text is `text`, by the reads of a report's runs; or
// what is wrong with it.
struct CheckedRun {
  std::optional<RunRecord> run;
  std::string error;
};
CheckedRun read_calibration_run(const nlohmann::json& object, const std::string& path, std::string_view text);
