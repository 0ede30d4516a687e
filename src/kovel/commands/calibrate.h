// kovel calibrate: the benchmark search run several times, each in a fresh
// child process, with the conditions of every run, the machine and the
// build recorded, a verdict on how far the figure can be trusted, and the
// time-limit table from the median.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kovel/report/model.h"
#include "kovel/text/input.h"
#include "platform/system.h"

struct CalibrateOptions {
  int runs = 3;
  bool as_json = false;
  bool strict = false;
  bool quiet = false;  // no progress line
  std::optional<std::string> output;  // report file
  std::optional<std::string> label;   // default: the host name
};

// What a child answers of its run, as one line of text: the work it did
// and the run as the report keeps it, or why it failed.
struct ChildReport {
  bool ok = false;
  std::string error;  // when not ok; escaped once read back
  int score = 0;
  std::uint64_t calls = 0, stores = 0;
  RunRecord run{};
};

std::string format_child_report(const ChildReport& r);
ChildReport parse_child_report(const std::string& text);

// Whether a run did exactly the benchmark's work; what differs otherwise.
std::optional<Problem> work_problem(const ChildReport& r);

// Why run `run` of `runs` gave no figure, from how its child ended and what
// it answered; nothing when it measured the benchmark's work.
std::optional<Problem> run_problem(int run, int runs, const platform::ChildEnd& end);

int run_calibrate(const CalibrateOptions& options);

// The calibration child's work: runs the benchmark search once and writes
// its answer to descriptor `fd`; returns the exit status the child ends
// with.
int answer_calibration_child(int fd);
