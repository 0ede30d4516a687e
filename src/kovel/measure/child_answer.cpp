/*
 * Carries a calibration run from the child process to its parent as one line of text, and turns
 * the way a child ended into either a run or a reason. The child's side writes its result, or
 * "error " and a message. The parent's side first looks at how the process ended, and only for an
 * ordinary exit parses the text, checks the exit status and compares the counted work with the
 * benchmark's constants. A run is passed on only when all of these agree. Writer and reader share
 * the field names below.
 */
#include "kovel/measure/child_answer.h"

#include <cstdio>

#include "driver/benchmark_definition.h"
#include "kovel/io/messages.h"
#include "kovel/report/json_reader.h"
#include "kovel/report/read.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"

namespace {

// The answer's own fields, besides the run.
constexpr const char* SCORE = "score";
constexpr const char* CALLS = "calls";
constexpr const char* STORES = "stores";
constexpr const char* RUN = "run";

// A count of the work as the answer holds it.
template <class T>
bool read_count(const nlohmann::json& answer, const char* key, T& to) {
  const auto it = answer.find(key);
  // A non-negative integer read from text counts as unsigned in nlohmann::json, so 3 passes, while
  // -3, 3.0 and "3" are refused. On failure the caller's variable is left as it was.
  if (it == answer.end() || !it->is_number_unsigned()) return false;
  to = it->get<T>();
  return true;
}

}  // namespace

std::string format_child_answer(const ChildAnswer& r) {
  if (!r.ok) return "error " + r.error + "\n";
  const Document answer = {{SCORE, r.score}, {CALLS, r.calls}, {STORES, r.stores}, {RUN, run_json(r.run)}};
  return dump_json(answer) + "\n";
}

ChildAnswer parse_child_answer(const std::string& text) {
  ChildAnswer r;
  if (text.starts_with("error ")) {
    // 6 is the length of "error ". Only the first line counts; without a line break find gives
    // npos and the rest is taken whole.
    const std::string_view message = std::string_view(text).substr(6);
    r.error = printable(trimmed(message.substr(0, message.find('\n'))));
    return r;
  }
  // Holds for the early returns below; ok stays false until the whole answer has been read.
  r.error = "it reported no result";
  const std::string_view line = trimmed(text);
  const JsonDocument document = read_json(line);
  // With the four names looked up next, a size of exactly 4 also refuses an answer with an extra
  // field.
  if (!document.value || !document.value->is_object() || document.value->size() != 4) return r;
  const nlohmann::json& answer = *document.value;
  if (!read_count(answer, SCORE, r.score) || !read_count(answer, CALLS, r.calls) ||
      !read_count(answer, STORES, r.stores) || !answer.contains(RUN))
    return r;
  const CheckedRun run = read_calibration_run(answer[RUN], RUN, line);
  if (!run.run) {
    r.error += " it could read (" + run.error + ")";
    return r;
  }
  r.ok = true;
  r.error.clear();
  r.run = *run.run;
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
    case platform::ChildStep::Start:
    case platform::ChildStep::Count: break;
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
      // Padded to eight digits: 5 gives 0x00000005, eleven bytes with the closing null.
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(end.exit_code));
      return failed(name + " ended with exit code " + hex);
    }
    case How::Unknown: return failed(name + " ended, and its exit code cannot be read: " + system_reason(end.code));
    case How::Exited: break;
  }
  ChildAnswer r = parse_child_answer(end.answer);
  // Both must be good: a complete answer with status 1 reads "failed: exit status 1", an
  // unreadable one with status 0 "it reported no result (exit status 0)", and an "error " answer
  // gives its message alone.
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
