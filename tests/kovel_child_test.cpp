// The calibration child's answer and how its parent reads a child's end,
// and the progress line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "driver/benchmark_definition.h"
#include "kovel/io/messages.h"
#include "kovel/measure/child_answer.h"
#include "kovel/measure/child_run.h"
#include "kovel/measure/progress.h"
#include "kovel/report/model.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "platform/procfs.h"
#include "table/score.h"

namespace {

using nlohmann::json;

// A run with every field set, each to a value of its own, so that two
// fields swapped on the way cannot pass.
RunRecord every_field_set() {
  RunRecord run;
  run.msecs = 21626;
  run.wall_ms = 21700;
  run.involuntary_switches = 12;
  run.steal_ms = 13;
  run.affinity = {0, 1, 2};
  run.cpus = {1, 2};
  run.mhz = 3400.5;
  run.others_busy = 0.125;
  run.sibling_busy = 0.75;
  run.throttle_events = 14;
  run.huge_page_bytes = 62914560;
  run.memory_before_ns = 180.25;
  run.memory_after_ns = 190.5;
  run.clock_before_ns = 1.201;
  run.clock_after_ns = 1.202;
  run.cpu_pressure_ms = 15;
  run.memory_pressure_ms = 16;
  run.cpu_wait_ms = 17;
  return run;
}

TEST(Calibration, ChildAnswersTravelWhole) {
  ChildAnswer r;
  r.ok = true;
  r.score = SCORE_DRAW;
  r.calls = BENCHMARK_AB_CALLS;
  r.stores = BENCHMARK_STORES;
  r.run = every_field_set();
  // Every field of a report's run is set, so that a field added later is
  // added here too.
  const json written = json::parse(dump_json(run_json(r.run)));
  for (const auto& [name, value] : written.items()) EXPECT_FALSE(value.is_null()) << name << " is not set";
  const ChildAnswer back = parse_child_answer(format_child_answer(r));
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.score, r.score);
  EXPECT_EQ(back.calls, r.calls);
  EXPECT_EQ(back.stores, r.stores);
  EXPECT_EQ(back.run, r.run);
  EXPECT_FALSE(work_problem(back).has_value());

  for (auto wrong : {&ChildAnswer::calls, &ChildAnswer::stores}) {
    ChildAnswer w = back;
    w.*wrong += 1;
    const auto message = work_problem(w);
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->message.find("expected 3, 169704432, 72936946"), std::string::npos)
        << message->message;
  }
  ChildAnswer lost = back;
  lost.score = SCORE_WIN;
  EXPECT_TRUE(work_problem(lost).has_value());

  const ChildAnswer failed = parse_child_answer("error cannot allocate the table\x1b\n");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "cannot allocate the table\\x1b");

  // Answers that are not whole: each is no result.
  const json good = json::parse(format_child_answer(r));
  const auto changed = [&](const std::function<void(json&)>& change) {
    json j = good;
    change(j);
    return j.dump() + "\n";
  };
  for (const std::string& garbage :
       {std::string(), std::string("ok 3 1 2\n"), good.dump() + " extra\n", std::string("[]\n"),
        changed([](json& j) { j.erase("run"); }), changed([](json& j) { j["extra"] = 1; }),
        changed([](json& j) { j["calls"] = "169704432"; }), changed([](json& j) { j["score"] = -3; }),
        changed([](json& j) { j["run"]["msecs"] = "x"; }), changed([](json& j) { j["run"].erase("cpus"); }),
        changed([](json& j) { j["run"]["others_busy"] = 1.5; }),
        changed([](json& j) { j["run"]["cpus"] = {2, 1}; }),
        changed([](json& j) { j["run"]["extra"] = 1; })}) {
    const ChildAnswer g = parse_child_answer(garbage);
    EXPECT_FALSE(g.ok) << garbage;
    EXPECT_TRUE(g.error.starts_with("it reported no result")) << garbage << g.error;
  }
}

// Every way a child run can end, and the message each gives.
TEST(Calibration, RunProblemsNameHowTheChildEnded) {
  using How = platform::ChildEnd::How;
  ChildAnswer answer;
  answer.ok = true;
  answer.score = SCORE_DRAW;
  answer.calls = BENCHMARK_AB_CALLS;
  answer.stores = BENCHMARK_STORES;
  answer.run = every_field_set();
  const std::string good = format_child_answer(answer);
  answer.stores += 1;
  const std::string wrong_work = format_child_answer(answer);
  const auto end = [](How how, std::string answer = "", int status = 0) {
    platform::ChildEnd e;
    e.how = how;
    e.status = status;
    e.answer = std::move(answer);
    return e;
  };
  platform::ChildEnd unstarted = end(How::NotStarted);
  unstarted.step = platform::ChildStep::Pipe;
  unstarted.code = EMFILE;
  platform::ChildEnd killed = end(How::Signalled);
  killed.signal = 9;
  platform::ChildEnd crashed = end(How::ExitCode);
  crashed.exit_code = 0xC0000005u;
  const struct {
    platform::ChildEnd end;
    std::string message;  // empty: a good run
  } cases[] = {
      {end(How::Exited, good), ""},
      {unstarted, "cannot start run 2 of 3: cannot create a pipe: " + system_reason(EMFILE)},
      {killed, "run 2 of 3 was killed by signal 9 (" + platform::signal_text(9) + ")"},
      {crashed, "run 2 of 3 ended with exit code 0xC0000005"},
      {end(How::Exited, "error cannot allocate\n", 1), "run 2 of 3 failed: cannot allocate"},
      {end(How::Exited, "", 1), "run 2 of 3 failed: it reported no result (exit status 1)"},
      {end(How::Exited, "", 0), "run 2 of 3 failed: it reported no result (exit status 0)"},
      {end(How::Exited, good, 1), "run 2 of 3 failed: exit status 1"},
      {end(How::Exited, wrong_work),
       "run 2 of 3 did not do the benchmark's work: score 3, 169704432 calls, 72936947 stores "
       "(expected 3, 169704432, 72936946)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult result = read_run_result(2, 3, c.end);
    if (c.message.empty()) {
      EXPECT_EQ(result.problem, std::nullopt);
      ASSERT_TRUE(result.run.has_value());
      EXPECT_EQ(result.run->msecs, 21626);
    } else {
      ASSERT_TRUE(result.problem.has_value());
      EXPECT_EQ(result.problem->message, c.message);
      EXPECT_FALSE(result.run.has_value());
    }
  }
}

TEST(Calibration, ProgressLine) {
  EXPECT_EQ(progress_line(1, 3, 4.4, time_left(0, 0, 3, 4.4)), "run 1 of 3: 4 s in this run");
  // Two runs of 40 s finished, 5 s into the third: 35 s left.
  EXPECT_EQ(progress_line(3, 3, 5, time_left(80, 2, 3, 5)),
            "run 3 of 3: 5 s in this run, about 35 s left");
  EXPECT_EQ(time_left(20, 1, 5, 0), 80.0);
  EXPECT_EQ(time_left(20, 1, 2, 30), 0.0);  // an overdue run leaves no negative time
  EXPECT_EQ(progress_line(2, 9, 75, 3725), "run 2 of 9: 1 min 15 s in this run, about 62 min 5 s left");

  // A line never wider than the terminal: the estimate goes first.
  EXPECT_EQ(progress_line(2, 9, 75, 3725, 40), "run 2 of 9: 1 min 15 s in this run");
  EXPECT_EQ(progress_line(2, 9, 75, 3725, 12), "run 2 of 9:");
}

// As many runs as the median needs: before a run has finished, how long
// it may take; then the time left as a range from the runs so far, and the
// precision against the target once the interval holds its 95 %.
TEST(Calibration, AutoProgressLine) {
  AutoProgress p{.run = 1, .min_runs = 6, .max_runs = 12, .target = 0.01, .seconds_in_run = 14};
  EXPECT_EQ(auto_progress_line(p),
            "run 1 (at most 12) \u00b7 14 s in this run \u00b7 2 min 30 s to 5 min, at 25 s a run");
  // A first run longer than the reference: the estimate grows with it.
  p.seconds_in_run = 57;
  EXPECT_EQ(auto_progress_line(p),
            "run 1 (at most 12) \u00b7 57 s in this run \u00b7 at least 5 min 42 s in all");
  // Two runs of 40 s, 10 s into the third: at least 3 more after it, at
  // most 9.
  p = {.run = 3, .min_runs = 6, .max_runs = 12, .target = 0.01, .seconds_in_run = 10, .finished = 2,
       .finished_seconds = 80};
  EXPECT_EQ(auto_progress_line(p), "run 3 (at most 12) \u00b7 2 min 30 s to 6 min 30 s left");
  // Past the fewest runs, this one may be the last; an overdue run counts
  // as ending now.
  p = {.run = 8, .min_runs = 6, .max_runs = 12, .target = 0.01, .seconds_in_run = 50, .finished = 7,
       .finished_seconds = 280, .precision = 0.0234, .forecast = "\u00b11 % would take about 30 to 90 runs here"};
  const std::string full = "run 8 (at most 12) \u00b7 \u00b12.3 % (target \u00b11 %) \u00b7 \u00b11 % would take "
                           "about 30 to 90 runs here \u00b7 0 s to 2 min 40 s left";
  EXPECT_EQ(auto_progress_line(p, 200), full);
  // Narrower terminals drop the forecast, then the precision, then the
  // time; the run itself is cut last. The usual 80 columns keep all but
  // the forecast.
  EXPECT_EQ(auto_progress_line(p, 80), "run 8 (at most 12) \u00b7 \u00b12.3 % (target \u00b11 %) \u00b7 0 s to 2 min 40 s left");
  EXPECT_EQ(auto_progress_line(p, 60), "run 8 (at most 12) \u00b7 0 s to 2 min 40 s left");
  EXPECT_EQ(auto_progress_line(p, 30), "run 8 (at most 12)");
  EXPECT_EQ(auto_progress_line(p, 8), "run 8 (");
  // At the last run allowed, one figure; a tiny target keeps its digits.
  p = {.run = 12, .min_runs = 6, .max_runs = 12, .target = 0.0000123, .seconds_in_run = 0, .finished = 11,
       .finished_seconds = 220, .precision = 0.5};
  EXPECT_EQ(auto_progress_line(p),
            "run 12 (at most 12) \u00b7 \u00b150 % (target \u00b10.0012 %) \u00b7 about 20 s left");
}

// What the parent saw while it waited joins the child's own readings: each
// CPU once, in order, none lost when the child moved; the child's clock,
// the mean of its two readings, weighs as two samples.
TEST(Calibration, TheParentsSamplesJoinTheChilds) {
  RunRecord run{};
  run.cpus = {3, 1};  // the child started on CPU 3 and ended on CPU 1
  run.mhz = 3000;
  const RunRecord joined = with_parent_samples(run, {1, 1, 1, 3, 3, 0}, {2000, 2000});
  EXPECT_EQ(joined.cpus, (std::vector<int>{0, 1, 3}));
  EXPECT_DOUBLE_EQ(*joined.mhz, 2500.0);
  const RunRecord alone = with_parent_samples(run, {}, {});
  EXPECT_EQ(alone.cpus, (std::vector<int>{1, 3}));
  EXPECT_EQ(alone.mhz, 3000.0);
  run.mhz.reset();
  EXPECT_DOUBLE_EQ(*with_parent_samples(run, {}, {1800, 2200}).mhz, 2000.0);
}

// Other programs' load is counted on the CPUs the run was not on: a
// program that shared the run's own CPU is not another CPU's load (the
// wall time shows it), one on the other CPU is. Ticks of /proc/stat.
TEST(Calibration, OthersBusyLeavesOutTheRunsOwnCpu) {
  const auto times = [](const char* procstat) {
    std::vector<platform::CpuTimesOf> out;
    for (const platform::CpuTicksOf& c : platform::parse_each_cpu_ticks(procstat))
      out.push_back({c.cpu, {c.ticks.busy, c.ticks.total}});
    return out;
  };
  const auto before = times("cpu  2000 0 0 18000 0 0 0 0 0 0\ncpu0 1000 0 0 9000 0 0 0 0 0 0\n"
                            "cpu1 1000 0 0 9000 0 0 0 0 0 0\nintr 5\n");
  // The run and a busy program share CPU 0; CPU 1 is idle.
  const auto shared = times("cpu  3010 0 0 18990 0 0 0 0 0 0\ncpu0 2000 0 0 9000 0 0 0 0 0 0\n"
                            "cpu1 1010 0 0 9990 0 0 0 0 0 0\n");
  // The run on CPU 0, a busy program on CPU 1.
  const auto beside = times("cpu  4000 0 0 18000 0 0 0 0 0 0\ncpu0 2000 0 0 9000 0 0 0 0 0 0\n"
                            "cpu1 2000 0 0 9000 0 0 0 0 0 0\n");
  EXPECT_DOUBLE_EQ(*others_busy_share(before, shared, {0}), 0.01);
  EXPECT_DOUBLE_EQ(*others_busy_share(before, beside, {0}), 1.0);
  EXPECT_DOUBLE_EQ(*others_busy_share(before, beside, {1}), 1.0);
  EXPECT_EQ(others_busy_share(before, beside, {0, 1}), std::nullopt) << "no other CPU";
  EXPECT_EQ(others_busy_share({}, beside, {0}), std::nullopt);
  // A CPU whose counters went back between the readings (a CPU taken
  // offline and brought back) is left out, not wrapped round.
  const auto went_back = times("cpu  4000 0 0 18000 0 0 0 0 0 0\ncpu0 2000 0 0 9000 0 0 0 0 0 0\n"
                               "cpu1 900 0 0 8000 0 0 0 0 0 0\ncpu2 1500 0 0 9500 0 0 0 0 0 0\n");
  const auto three = times("cpu  3000 0 0 27000 0 0 0 0 0 0\ncpu0 1000 0 0 9000 0 0 0 0 0 0\n"
                           "cpu1 1000 0 0 9000 0 0 0 0 0 0\ncpu2 1000 0 0 9000 0 0 0 0 0 0\n");
  EXPECT_DOUBLE_EQ(*others_busy_share(three, went_back, {0}), 0.5) << "CPU 2 alone: 500 of 1,000 ms";

  // Where only all CPUs' time is told (Windows): two CPUs over 1,000 ms, the
  // run's own 1,000 ms taken from the busy time and its wall time from the
  // whole; a program on the other CPU half the time.
  EXPECT_DOUBLE_EQ(*others_busy_of_all({0, 0}, {1500, 2000}, 1000, 1000), 0.5);
  EXPECT_EQ(others_busy_of_all({0, 0}, {1000, 1000}, 1000, 1000), std::nullopt) << "one CPU";
}

}  // namespace
