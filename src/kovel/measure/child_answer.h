// The calibration child's answer to its parent: one line of JSON with the
// work its run did and the run as a report holds it, read back by the
// reads of a report's runs; or why it failed. And the parent's reading of
// how a child ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kovel/report/model.h"
#include "kovel/text/input.h"
#include "platform/system.h"

// What a child answers of its run, as one line: {"score": 3, "calls": ...,
// "stores": ..., "run": {the run}}, or "error " and why it failed.
struct ChildAnswer {
  bool ok = false;
  std::string error;  // when not ok; escaped once read back
  int score = 0;
  std::uint64_t calls = 0, stores = 0;
  RunRecord run{};
};

std::string format_child_answer(const ChildAnswer& r);
ChildAnswer parse_child_answer(const std::string& text);

// Whether a run did exactly the benchmark's work; what differs otherwise.
std::optional<Problem> work_problem(const ChildAnswer& r);

// What run `run` gave, read once from how its child ended and what it
// answered: the run, where it measured the benchmark's work, or why it
// gave no figure. `runs` is the fixed number of runs it is one of, named
// as "run 2 of 5"; 0 where the number is not fixed.
struct RunResult {
  std::optional<RunRecord> run;
  std::optional<Problem> problem;  // where there is no run
};
RunResult read_run_result(int run, int runs, const platform::ChildEnd& end);
