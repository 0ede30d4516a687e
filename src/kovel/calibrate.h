// kovel calibrate: the benchmark search run several times, each in a fresh
// child process, with the conditions of every run, the machine and the
// build recorded, a verdict on how far the figure can be trusted, and the
// time-limit table from the median.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CalibrateOptions {
  int runs = 3;
  bool asjson = false;
  bool strict = false;
  std::optional<std::string> output;  // report file
  std::optional<std::string> label;   // default: the host name
};

// What a child reports of its run, parsed from its one line of text.
struct ChildReport {
  bool ok = false;
  std::string error;  // when not ok
  int score = 0;
  std::uint64_t calls = 0, stores = 0;
  std::int32_t msecs = 0;
  std::int64_t wallms = 0;
  std::optional<std::int64_t> switches, stealms;
};

std::string formatchildreport(const ChildReport& r);
ChildReport parsechildreport(const std::string& text);

// Whether a run did exactly the benchmark's work; what differs otherwise.
std::optional<std::string> checkwork(const ChildReport& r);

int runcalibrate(const CalibrateOptions& options);

// The calibration child started again as its own program: runs the
// benchmark search once and answers on standard output.
int answercalibrationchild();
