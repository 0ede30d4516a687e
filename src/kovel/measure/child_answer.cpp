#include "kovel/measure/child_answer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "driver/benchmark_definition.h"
#include "kovel/io/messages.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"

namespace {

std::string optional_field(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : std::string("-");
}

bool read_optional_field(std::istream& in, std::optional<std::int64_t>& v) {
  std::string word;
  if (!(in >> word)) return false;
  if (word == "-") {
    v.reset();
    return true;
  }
  const WholeNumber n = parse_whole(word, 0, INT64_MAX);
  if (n.problem) return false;
  v = n.value;
  return true;
}

std::string optional_field(const std::optional<double>& v) {
  return v ? format_number("%.6g", *v) : std::string("-");
}

std::string optional_field(const std::vector<int>& v) {
  if (v.empty()) return "-";
  return join(v, ",", [](int cpu) { return std::to_string(cpu); });
}

bool read_optional_field(std::istream& in, std::optional<double>& v) {
  std::string word;
  if (!(in >> word)) return false;
  if (word == "-") {
    v.reset();
    return true;
  }
  char* end = nullptr;
  const double x = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0' || !(x >= 0) || x > 1e9) return false;
  v = x;
  return true;
}

bool read_optional_field(std::istream& in, std::vector<int>& v) {
  std::string word;
  if (!(in >> word)) return false;
  v.clear();
  if (word == "-") return true;
  std::vector<int> cpus;
  std::size_t at = 0;
  while (at <= word.size()) {
    const std::size_t comma = std::min(word.find(',', at), word.size());
    const WholeNumber n = parse_whole(std::string_view(word).substr(at, comma - at), 0, 65535);
    if (n.problem) return false;
    cpus.push_back(static_cast<int>(n.value));
    at = comma + 1;
  }
  v = cpus;
  return true;
}

}  // namespace

std::string format_child_answer(const ChildAnswer& r) {
  if (!r.ok) return "error " + r.error + "\n";
  const RunRecord& c = r.run;
  return "ok " + std::to_string(r.score) + ' ' + std::to_string(r.calls) + ' ' +
         std::to_string(r.stores) + ' ' + std::to_string(c.msecs) + ' ' +
         std::to_string(c.wall_ms) + ' ' + optional_field(c.involuntary_switches) + ' ' +
         optional_field(c.steal_ms) + ' ' + optional_field(c.affinity) + ' ' +
         optional_field(c.cpus) + ' ' + optional_field(c.mhz) + ' ' +
         optional_field(c.others_busy) + ' ' + optional_field(c.sibling_busy) + ' ' +
         optional_field(c.throttle_events) + ' ' + optional_field(c.huge_page_bytes) + ' ' +
         optional_field(c.memory_before_ns) + ' ' + optional_field(c.memory_after_ns) + ' ' +
         optional_field(c.clock_before_ns) + ' ' + optional_field(c.clock_after_ns) + ' ' +
         optional_field(c.cpu_pressure_ms) + ' ' + optional_field(c.memory_pressure_ms) + '\n';
}

ChildAnswer parse_child_answer(const std::string& text) {
  ChildAnswer r;
  if (text.starts_with("error ")) {
    const std::string_view message = std::string_view(text).substr(6);
    r.error = printable(trimmed(message.substr(0, message.find('\n'))));
    return r;
  }
  std::istringstream in(text);
  std::string tag, rest;
  if (in >> tag && tag == "ok" && in >> r.score >> r.calls >> r.stores >> r.run.msecs >> r.run.wall_ms &&
      read_optional_field(in, r.run.involuntary_switches) &&
      read_optional_field(in, r.run.steal_ms) && read_optional_field(in, r.run.affinity) &&
      read_optional_field(in, r.run.cpus) && read_optional_field(in, r.run.mhz) &&
      read_optional_field(in, r.run.others_busy) && read_optional_field(in, r.run.sibling_busy) &&
      read_optional_field(in, r.run.throttle_events) &&
      read_optional_field(in, r.run.huge_page_bytes) && read_optional_field(in, r.run.memory_before_ns) &&
      read_optional_field(in, r.run.memory_after_ns) && read_optional_field(in, r.run.clock_before_ns) &&
      read_optional_field(in, r.run.clock_after_ns) && read_optional_field(in, r.run.cpu_pressure_ms) &&
      read_optional_field(in, r.run.memory_pressure_ms) && !(in >> rest)) {
    r.ok = true;
    return r;
  }
  r.error = "it reported no result";
  return r;
}

std::optional<Problem> work_problem(const ChildAnswer& r) {
  if (r.score == BENCHMARK_SCORE && r.calls == BENCHMARK_AB_CALLS && r.stores == BENCHMARK_STORES &&
      r.run.msecs >= 1)
    return std::nullopt;
  return Problem{"score " + std::to_string(r.score) + ", " + std::to_string(r.calls) + " calls, " +
                 std::to_string(r.stores) + " stores (expected " +
                 std::to_string(BENCHMARK_SCORE) + ", " + std::to_string(BENCHMARK_AB_CALLS) +
                 ", " + std::to_string(BENCHMARK_STORES) + ")"};
}

namespace {

const char* step_text(platform::ChildStep step) {
  switch (step) {
    case platform::ChildStep::Pipe: return "cannot create a pipe";
    case platform::ChildStep::JobObject: return "cannot create a job object";
    case platform::ChildStep::FindProgram: return "cannot find this program";
    case platform::ChildStep::Prepare: return "cannot prepare the child process";
    case platform::ChildStep::Start: break;
    case platform::ChildStep::PlaceInJob: return "cannot place the child process in its job";
  }
  return "cannot start the child process";
}

}  // namespace

RunResult read_run_result(int run, int runs, const platform::ChildEnd& end) {
  using How = platform::ChildEnd::How;
  const std::string name = "run " + std::to_string(run) + (runs > 0 ? " of " + std::to_string(runs) : "");
  const auto failed = [](std::string message) { return RunResult{std::nullopt, Problem{std::move(message)}}; };
  switch (end.how) {
    case How::NotStarted:
      return failed("cannot start " + name + ": " + step_text(end.step) + ": " + system_reason(end.code));
    case How::Signalled:
      return failed(name + " was killed by signal " + std::to_string(end.signal) + " (" +
                    printable(platform::signal_text(end.signal), Shown::Utf8) + ")");
    case How::ExitCode: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(end.exit_code));
      return failed(name + " ended with exit code " + hex);
    }
    case How::Unknown: return failed(name + " ended, and its exit code cannot be read: " + system_reason(end.code));
    case How::Exited: break;
  }
  ChildAnswer r = parse_child_answer(end.answer);
  if (end.status != 0 || !r.ok) {
    const std::string status = "exit status " + std::to_string(end.status);
    // A child that ended without a word is named by its exit status too.
    return failed(name + " failed: " +
                  (r.error.empty()                     ? status
                   : end.answer.starts_with("error ") ? r.error
                                                       : r.error + " (" + status + ")"));
  }
  if (const auto wrong = work_problem(r)) return failed(name + " did not do the benchmark's work: " + wrong->message);
  return RunResult{std::move(r.run), std::nullopt};
}
