// The calibration report: one JSON document that holds everything about a
// calibration, written by calibrate and read back, checked, by compare:
// the report's model, its writing and its reading.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovel/report/build.h"
#include "kovel/report/calibration.h"

inline constexpr char REPORT_FORMAT[] = "kovel-calibration";
// Version 2 added the conditions of each run, the cache, the kinds of CPUs,
// the frequency driver and energy preference, and the memory latency;
// version 1 reports are read with those unknown.
inline constexpr int REPORT_VERSION = 2;
// The largest report kovel reads. A report of 1,000 runs (about 130 bytes
// each) with the longest label and every machine fact is under 200 KB; a
// larger file is refused unread.
inline constexpr std::size_t REPORT_MAX_BYTES = 1 << 20;
// How far a run's CPU time may pass its wall time before the report is
// refused: the two clocks are read apart and count in whole milliseconds,
// so a few milliseconds and a hundredth are rounding; more than that no
// search of one thread can spend.
inline std::int64_t cpu_time_allowance(std::int64_t wall_ms) { return 20 + wall_ms / 100; }

// The longest label calibrate accepts, in bytes of UTF-8.
inline constexpr std::size_t LABEL_MAX_BYTES = 256;

// Documents kovel writes keep their fields in the order given, so that a
// report reads from its format and version down to its limits.
using Document = nlohmann::ordered_json;

struct Report {
  std::string label;
  std::string started;  // UTC, ISO 8601
  MachineFacts machine;
  std::optional<MemoryLatency> memory_latency;  // in the report's machine
  BuildFacts build;
  std::vector<RunRecord> runs;
  Summary summary;
  std::vector<Warning> warnings;
  std::vector<Limit> limits;
};

// The report of a calibration's runs: the summary, the verdict and the
// limits (from the median) drawn from them.
Report make_report(std::string label, std::string started, MachineFacts machine, BuildFacts build,
                  std::vector<RunRecord> runs,
                  std::optional<MemoryLatency> memory_latency = std::nullopt);

Document limits_json(const std::vector<Limit>& limits);

Document report_json(const Report& report);

// The document as text, one line, with any ill-formed UTF-8 in it replaced.
std::string dump_json(const Document& document);

// A report read back: the report, or what is wrong with it ("field: reason").
struct CheckedReport {
  std::optional<Report> report;
  std::string error;
};

// Parses and checks a report: JSON, the format name and a version this
// kovel reads, every field with its type, the work done, the summary
// against the runs and the limits against the median.
CheckedReport check_report(std::string_view text);
