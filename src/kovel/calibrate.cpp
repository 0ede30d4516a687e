#include "kovel/calibrate.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <sstream>
#include <vector>

#include "driver/benchmark.h"
#include "kovel/calibration.h"
#include "kovel/machine.h"
#include "kovel/output.h"
#include "kovel/progress.h"
#include "kovel/report.h"
#include "kovel/text.h"
#include "platform/cpuclock.h"
#include "platform/system.h"
#include "search/search.h"
#include "table/table.h"

namespace {

std::string optfield(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : std::string("-");
}

bool readoptfield(std::istream& in, std::optional<std::int64_t>& v) {
  std::string word;
  if (!(in >> word)) return false;
  if (word == "-") {
    v.reset();
    return true;
  }
  std::int64_t x = 0;
  if (parsewhole(word, 0, INT64_MAX, x)) return false;
  v = x;
  return true;
}

}  // namespace

std::string formatchildreport(const ChildReport& r) {
  if (!r.ok) return "error " + r.error + "\n";
  return "ok " + std::to_string(r.score) + ' ' + std::to_string(r.calls) + ' ' +
         std::to_string(r.stores) + ' ' + std::to_string(r.msecs) + ' ' +
         std::to_string(r.wallms) + ' ' + optfield(r.switches) + ' ' + optfield(r.stealms) + '\n';
}

ChildReport parsechildreport(const std::string& text) {
  ChildReport r;
  if (text.starts_with("error ")) {
    const std::string_view message = std::string_view(text).substr(6);
    r.error = printable(trimmed(message.substr(0, message.find('\n'))));
    return r;
  }
  std::istringstream in(text);
  std::string tag, rest;
  if (in >> tag && tag == "ok" && in >> r.score >> r.calls >> r.stores >> r.msecs >> r.wallms &&
      readoptfield(in, r.switches) && readoptfield(in, r.stealms) && !(in >> rest)) {
    r.ok = true;
    return r;
  }
  r.error = "it reported no result";
  return r;
}

std::optional<std::string> checkwork(const ChildReport& r) {
  if (r.score == SCORE_DRAW && r.calls == BENCHMARK_AB_CALLS && r.stores == BENCHMARK_STORES &&
      r.msecs >= 1)
    return std::nullopt;
  return "score " + std::to_string(r.score) + ", " + std::to_string(r.calls) + " calls, " +
         std::to_string(r.stores) + " stores (expected " + std::to_string(SCORE_DRAW) + ", " +
         std::to_string(BENCHMARK_AB_CALLS) + ", " + std::to_string(BENCHMARK_STORES) + ")";
}

namespace {

using Clock = std::chrono::steady_clock;

double secondssince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The child: allocates its own table, sets up, clears and solves the
// benchmark position as the benchmark program does, and answers with its
// work and the conditions of the search.
platform::ChildAnswer childwork() {
  ChildReport r;
  if (!trans_init()) {
    r.error = "cannot allocate the transposition table (" +
              std::to_string(sizeof(TableEntry) * TABLE_ENTRIES) + " bytes)";
    return {EXIT_FAILED, formatchildreport(r)};
  }
  setupbenchmark();
  emptyTT();
  abcalls = 0;

  // Readings of the conditions lie outside the interval that solve times.
  const std::optional<std::uint64_t> steal0 = platform::readstealms();
  const std::optional<std::int64_t> switches0 = platform::involuntaryswitches();
  const Clock::time_point start = Clock::now();
  r.score = solve();
  const Clock::time_point end = Clock::now();
  const std::optional<std::int64_t> switches1 = platform::involuntaryswitches();
  const std::optional<std::uint64_t> steal1 = platform::readstealms();

  if (clockerror != 0) {
    r.error = platform::clockfailure(clockerror);
    return {EXIT_FAILED, formatchildreport(r)};
  }
  r.ok = true;
  r.calls = abcalls;
  r.stores = posed;
  r.msecs = msecs;
  r.wallms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  if (switches0 && switches1) r.switches = *switches1 - *switches0;
  if (steal0 && steal1 && *steal1 >= *steal0) r.stealms = static_cast<std::int64_t>(*steal1 - *steal0);
  return {0, formatchildreport(r)};
}

// The child's answer, with what escapes its work turned into an error
// answer.
platform::ChildAnswer childrun() {
  try {
    return childwork();
  } catch (const std::bad_alloc&) {
    return {EXIT_FAILED, "error out of memory\n"};
  } catch (const std::exception& e) {
    return {EXIT_FAILED, std::string("error ") + e.what() + "\n"};
  }
}

// Shows the progress line on standard error, or clears it with an empty
// text.
void showprogress(const std::string& line) {
  const std::string text = "\r" + line + "\x1b[K" + (line.empty() ? "\r" : "");
  std::fwrite(text.data(), 1, text.size(), stderr);
}

struct RunOutcome {
  std::optional<RunConditions> run;
  std::string error;  // when there is no run
  double seconds = 0;  // the child's whole life, for the estimate
};

// Runs the benchmark search once in a child process and waits for it,
// keeping the progress line up to date when `progress` is set.
RunOutcome runonce(int i, int runs, bool progress, double finishedseconds) {
  RunOutcome out;
  const std::string name = "run " + std::to_string(i) + " of " + std::to_string(runs);
  const Clock::time_point start = Clock::now();
  const platform::ChildEnd end = platform::runchild(childrun, [&] {
    if (progress)
      showprogress(progressline(i, runs, secondssince(start),
                                timeleft(finishedseconds, i - 1, runs, secondssince(start))));
  });
  out.seconds = secondssince(start);
  if (!end.error.empty()) {
    out.error = "cannot start " + name + ": " + end.error;
    return out;
  }

  const ChildReport r = parsechildreport(end.answer);
  if (!end.exited) {
    out.error = name + " " + end.ended;
  } else if (end.status != 0 || !r.ok) {
    const std::string status = "exit status " + std::to_string(end.status);
    // A child that ended without a word is named by its exit status too.
    out.error = name + " failed: " +
                (r.error.empty()                      ? status
                 : end.answer.starts_with("error ") ? r.error
                                                      : r.error + " (" + status + ")");
  } else if (const auto wrong = checkwork(r)) {
    out.error = name + " did not do the benchmark's work: " + *wrong;
  } else {
    out.run = RunConditions{r.msecs, r.wallms, r.switches, r.stealms};
  }
  return out;
}

std::string textoutput(const Report& r) {
  std::string out = "runs (ms):";
  for (const RunConditions& c : r.runs) out += ' ' + std::to_string(c.msecs);
  char line[256];
  std::snprintf(line, sizeof line,
                "\nmin %d ms, median %d ms, max %d ms, spread %.3f\n"
                "speed %.0f ab calls per second\n",
                r.summary.min, r.summary.median, r.summary.max, r.summary.spread,
                r.summary.callspersecond);
  out += line;
  if (r.warnings.empty()) {
    out += "verdict: stable\n";
  } else {
    out += "verdict: " + std::to_string(r.warnings.size()) +
           (r.warnings.size() == 1 ? " warning (" : " warnings (");
    for (std::size_t i = 0; i < r.warnings.size(); i++)
      out += (i > 0 ? ", " : "") + r.warnings[i].code;
    out += ")\n";
  }
  return out + limitstext(r.summary.median);
}

}  // namespace

int answercalibrationchild() {
  const platform::ChildAnswer a = childrun();
  return writefd(STDOUT_DESCRIPTOR, a.text) ? a.status : EXIT_FAILED;
}

int runcalibrate(const CalibrateOptions& options) {
  // A report that cannot be written is found out before minutes of runs.
  if (options.output) {
    if (const auto bad = probewritable(*options.output)) {
      complain(*bad);
      return EXIT_FAILED;
    }
  }
  const bool progress = platform::progressterminal();
  const std::string label = options.label ? *options.label : platform::hostname().value_or("unknown");
  const std::string started = isotime(std::time(nullptr));
  const MachineFacts machine = platform::readmachine();
  std::vector<RunConditions> runs;

  double finishedseconds = 0;
  for (int i = 1; i <= options.runs; i++) {
    const RunOutcome o = runonce(i, options.runs, progress, finishedseconds);
    if (!o.run) {
      if (progress) showprogress("");
      complain(o.error);
      return EXIT_FAILED;
    }
    finishedseconds += o.seconds;
    runs.push_back(*o.run);
  }
  if (progress) showprogress("");

  const Report report = makereport(label, started, machine, buildfacts(), std::move(runs));
  const std::string document = dumpjson(reportjson(report)) + "\n";

  int status = 0;
  if (options.output) {
    if (const auto error = writewhole(*options.output, document)) {
      complain(*error);
      status = EXIT_FAILED;
    }
  }
  if (!options.asjson)
    for (const Warning& w : report.warnings)
      complain("warning [" + w.code + "]: " + printable(w.message, Shown::Utf8));
  if (!writeout(options.asjson ? document : textoutput(report))) status = EXIT_FAILED;
  if (status == 0 && options.strict && !report.warnings.empty()) status = EXIT_WARNED;
  return status;
}
