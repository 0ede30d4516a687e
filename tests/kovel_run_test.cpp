// kovel run and kovel check-run: a solver's process tree held to its limit
// and recorded, and the organiser's check of the record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "kovel/report/solver_run.h"
#include "kovelrun.h"
#include "testutil.h"

namespace {

using nlohmann::json;
using namespace kovelrun;

// A busy loop, as the shell runs one.
const std::string BUSY = "while :; do :; done";

// Each case's processes carry a mark of their own in their command line,
// so that any left behind can be found.
std::string marker(const std::string& dir) { return "kovel-run-test" + dir.substr(dir.rfind('-')); }

// Processes whose command line holds the mark (the pattern's brackets keep
// the shell that runs pgrep from matching it).
int left_running(const std::string& mark) {
  return std::stoi(runshell("pgrep -c -f '[" + mark.substr(0, 1) + "]" + mark.substr(1) + "' || true").out);
}

class Run : public TempDir {
 protected:
  json record(const std::string& name = "run.json") { return json::parse(slurp(dir + "/" + name)); }

  // This machine's facts, as kovel run records them.
  json machine() {
    runshell(kovel + " run --seconds 5 --record " + dir + "/machine.json -- true");
    return record("machine.json")["machine"];
  }

  // A calibration report of this machine: a fixture's runs with this
  // machine's CPU, CPUs and memory, calibrated now.
  std::string report_here() {
    json r = json::parse(slurp(fixture("node-a.json")));
    const json m = machine();
    for (const char* key : {"cpu_model", "logical_cpus", "memory_bytes"}) r["machine"][key] = m[key];
    char now[32];
    const std::time_t t = std::time(nullptr);
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    r["started"] = now;
    const std::string path = dir + "/here.json";
    std::ofstream(path) << r.dump();
    return path;
  }
};

// A solver is stopped at its limit however it spreads its work, by either
// way of counting: its status says the limit stopped it, the record says
// why and when, and no process of it is left.
TEST_F(Run, ALimitStopsTheWholeTree) {
  const std::string mark = marker(dir);
  const struct {
    const char* what;
    std::string solver;
  } shapes[] = {
      {"a busy loop", "sh -c '" + BUSY + "' " + mark},
      {"a shell pipeline", "sh -c '(" + BUSY + ") | cat' " + mark},
      {"four forked workers", "sh -c 'for i in 1 2 3 4; do (" + BUSY + ") & done; wait' " + mark},
      {"a double fork into a session of its own",
       "sh -c 'setsid sh -c \"" + BUSY + "\" " + mark + " & sleep 60' " + mark},
  };
  // Without a cgroup first: where none can be made, the rest is skipped.
  for (const char* counting : {"--no-cgroup", ""}) {
    for (const auto& s : shapes) {
      SCOPED_TRACE(std::string(s.what) + " " + counting);
      const Outcome o = runshell("cd " + dir + " && " + kovel + " run " + counting +
                                 " --seconds 0.6 --record run.json -- " + s.solver);
      EXPECT_EQ(o.status, 124) << o.err;
      const json r = record();
      if (std::string(counting).empty() && r["accounting"] != "cgroup") {
        GTEST_SKIP() << "no cgroup can be made here: " << r["accounting_note"];
      }
      EXPECT_EQ(r["end"]["stopped_by"], "cpu limit");
      const double at_stop = r["used"]["cpu_at_stop_s"].get<double>();
      const double used = r["used"]["user_s"].get<double>() + r["used"]["system_s"].get<double>();
      EXPECT_GE(at_stop, 0.6);
      EXPECT_LT(at_stop, 1.5) << "the limit was read late";
      EXPECT_GE(used, at_stop);
      EXPECT_EQ(left_running(mark), 0);
    }
  }
}

// A grandchild that ignores the request to terminate is killed after the
// grace; a wall limit and a memory limit stop a solver too.
TEST_F(Run, TheGraceAndTheOtherLimits) {
  const std::string mark = marker(dir);
  const struct {
    std::string options, solver, stopped_by;
    bool killed;
  } cases[] = {
      {"--seconds 0.5 --grace 0.3", "sh -c '(trap \"\" TERM; " + BUSY + ") & wait' " + mark, "cpu limit", true},
      {"--seconds 60 --wall 0.5", "sh -c 'sleep 30' " + mark, "wall limit", false},
      {"--seconds 60 --memory 64M",
       "python3 -c 'import time; b = bytearray(256 << 20); time.sleep(30)' " + mark, "memory limit", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome o = runshell("cd " + dir + " && " + kovel + " run " + c.options + " --record run.json -- " + c.solver);
    EXPECT_EQ(o.status, 124) << o.err;
    const json r = record();
    EXPECT_EQ(r["end"]["stopped_by"], c.stopped_by);
    EXPECT_EQ(r["end"]["killed"], c.killed);
    EXPECT_EQ(left_running(mark), 0);
  }
}

// A solver that ends in time keeps its status, and its output passes
// through unchanged, binary too, each line of it timed in the record; the
// record's CPU time is the one the solver's own shell counts.
TEST_F(Run, ASolverInTimeKeepsItsStatusOutputAndTimes) {
  const Outcome o = runshell("cd " + dir + " && " + kovel +
                             " run --seconds 30 --record run.json -- sh -c 'printf \"one\\ntwo\\n\"; echo said >&2; "
                             "exit 7'");
  EXPECT_EQ(o.status, 7);
  EXPECT_EQ(o.out, "one\ntwo\n");
  EXPECT_TRUE(contains(o.err, "said\n")) << o.err;
  EXPECT_TRUE(contains(o.err, "kovel: run: ")) << o.err;
  const json r = record();
  EXPECT_EQ(r["end"]["how"], "exited");
  EXPECT_EQ(r["end"]["status"], 7);
  EXPECT_EQ(r["end"]["stopped_by"], nullptr);
  EXPECT_EQ(r["lines"].size(), 2u);

  runshell("head -c 300000 /dev/urandom > " + dir + "/in.bin");
  EXPECT_EQ(runshell(kovel + " run --seconds 30 -- cat " + dir + "/in.bin > " + dir + "/out.bin").status, 0);
  EXPECT_EQ(slurp(dir + "/out.bin"), slurp(dir + "/in.bin"));

  // The shell's `times` prints its own user and system time, then its
  // children's (none here), as 0m1.230000s.
  for (const char* counting : {"", "--no-cgroup"}) {
    SCOPED_TRACE(counting);
    const Outcome t = runshell("cd " + dir + " && " + kovel + " run " + counting +
                               " --seconds 30 --record run.json -- sh -c 'i=0; while [ $i -lt 300000 ]; do "
                               "i=$((i+1)); done; times'");
    ASSERT_EQ(t.status, 0) << t.err;
    double um = 0, us = 0, sm = 0, ss = 0;
    ASSERT_EQ(std::sscanf(t.out.c_str(), "%lfm%lfs %lfm%lfs", &um, &us, &sm, &ss), 4) << t.out;
    const double own = um * 60 + us + sm * 60 + ss;
    const json u = record()["used"];
    const double counted = u["user_s"].get<double>() + u["system_s"].get<double>();
    EXPECT_GT(own, 0.05);
    EXPECT_NEAR(counted, own, 0.02 + 0.02 * own);
  }
}

// Ctrl-C (SIGINT) and SIGTERM to kovel run are passed on to the solver,
// which may end as it likes; kovel ends as the signal would.
TEST_F(Run, AnInterruptIsPassedOn) {
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    const std::string script =
        "cd " + dir + " && rm -f ready && (" + kovel +
        " run --seconds 60 --record run.json -- sh -c 'trap \"echo got it; exit 3\" " + signal +
        "; touch ready; while :; do sleep 0.05; done' > out.txt 2> err.txt & p=$!; "
        "while [ ! -e ready ]; do sleep 0.05; done; kill -" + signal + " $p; wait $p; echo $?)";
    const Outcome o = runshell(script);
    EXPECT_EQ(o.out, std::to_string(128 + (std::string(signal) == "INT" ? 2 : 15)) + "\n");
    EXPECT_EQ(slurp(dir + "/out.txt"), "got it\n");
    const json r = record();
    EXPECT_EQ(r["end"]["stopped_by"], "interrupted");
    EXPECT_EQ(r["end"]["status"], 3);
  }
}

// The report must be of this machine and recent, or the run is refused
// unless forced, and the record says why; check-run holds a record against
// the report, its limit and the instance.
TEST_F(Run, TheReportTheMachineAndTheCheck) {
  const Outcome other = runshell(kovel + " run --report " + fixture("node-a.json") + " --nurses 30 -- true");
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(contains(other.err, "is the report of another machine")) << other.err;
  EXPECT_TRUE(contains(other.err, "the report's 8")) << other.err;
  const Outcome forced = runshell("cd " + dir + " && " + kovel + " run --force --report " + fixture("node-a.json") +
                                  " --nurses 30 --record forced.json -- true");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(record("forced.json")["forced"].get<bool>());
  EXPECT_FALSE(record("forced.json")["mismatches"].empty());

  const std::string here = report_here();
  const std::string instance = dir + "/instance.txt";
  std::ofstream(instance) << "the published instance\n";
  const Outcome ran = runshell("cd " + dir + " && " + kovel + " run --report " + here +
                               " --nurses 120 --record run.json -- cat " + instance);
  ASSERT_EQ(ran.status, 0) << ran.err;
  const json r = record();
  EXPECT_EQ(r["limit"]["source"], "report");
  EXPECT_DOUBLE_EQ(r["limit"]["cpu_s"].get<double>(), 410.13);
  EXPECT_EQ(r["files"].size(), 1u);

  // The organiser's receipt grants the limit instead; another report's
  // receipt is refused.
  runshell("mkdir " + dir + "/receipts && " + kovel + " compare --receipts " + dir + "/receipts " + here + " " +
           fixture("node-b.json"));
  const json receipt = json::parse(slurp(dir + "/receipts/node-a.receipt.json"));
  const Outcome granted = runshell("cd " + dir + " && " + kovel + " run --report " + here + " --nurses 120 --receipt " +
                                   "receipts/node-a.receipt.json --record granted.json -- true");
  ASSERT_EQ(granted.status, 0) << granted.err;
  EXPECT_EQ(record("granted.json")["limit"]["source"], "receipt");
  EXPECT_EQ(record("granted.json")["limit"]["cpu_s"], receipt["granted_limits"][6]["seconds"]);
  const Outcome theirs = runshell(kovel + " run --report " + here + " --nurses 120 --receipt " + dir +
                                  "/receipts/node-b.receipt.json -- true");
  EXPECT_EQ(theirs.status, 1);
  EXPECT_TRUE(contains(theirs.err, "is for the calibration of \"node-b\"")) << theirs.err;

  const Outcome complies = runshell(kovel + " check-run " + dir + "/run.json --report " + here + " --instance " + instance);
  EXPECT_EQ(complies.status, 0) << complies.out << complies.err;
  EXPECT_TRUE(contains(complies.out, " complies with ")) << complies.out;
  const Outcome shown = runshell(kovel + " show " + dir + "/run.json");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(contains(shown.out, "the report's for 120 nurses")) << shown.out;

  const struct {
    const char* what;
    std::string args, finding;
  } fails[] = {
      {"another instance", "--report " + here + " --instance " + fixture("node-b.json"),
       "not made on the published instance"},
      {"another report", "--report " + fixture("node-b.json"), "made under another report"},
      {"over its limit", "--report " + here, "beyond the report's CPU limit"},
      {"asked to end late", "--report " + here, "asked to end late, past the report's CPU limit"},
  };
  // A run that went over: the limit it was held to was the report's, but
  // its CPU time says more; and one asked to end late.
  json over = r;
  over["used"]["user_s"] = 420.0;
  std::ofstream(dir + "/over.json") << over.dump();
  json late = over;
  late["end"]["stopped_by"] = "cpu limit";
  late["used"]["cpu_at_stop_s"] = 411.0;
  std::ofstream(dir + "/late.json") << late.dump();
  // One stopped in time kept to its limit, though it spent the grace past it.
  late["used"]["cpu_at_stop_s"] = 410.15;
  std::ofstream(dir + "/held.json") << late.dump();
  const Outcome held = runshell(kovel + " check-run " + dir + "/held.json --report " + here);
  EXPECT_EQ(held.status, 0) << held.out;
  EXPECT_TRUE(contains(held.out, "ok    held to the report's CPU limit: asked to end at 410.15 s of 410.13 s")) << held.out;
  for (const auto& f : fails) {
    SCOPED_TRACE(f.what);
    const std::string what = f.what;
    const std::string file = what == "over its limit" ? "/over.json" : what == "asked to end late" ? "/late.json" : "/run.json";
    const Outcome o = runshell(kovel + " check-run " + dir + file + " " + f.args);
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "FAILS " + f.finding)) << o.out;
  }
}

// The record follows its JSON Schema, as an independent validator reads it
// (Debian's python3-jsonschema), and what the schema refuses kovel's reader
// refuses too.
TEST_F(Run, TheRecordFollowsItsSchema) {
  if (runshell("python3 -c 'import jsonschema'").status != 0) GTEST_SKIP() << "python3-jsonschema is not installed";
  runshell("cd " + dir + " && " + kovel + " run --seconds 0.3 --wall 5 --record stopped.json -- sh -c '" + BUSY + "'");
  runshell("cd " + dir + " && " + kovel + " run --seconds 5 --record ended.json -- sh -c 'echo one; exit 4' " +
           fixture("node-a.json"));
  const std::string validate =
      "python3 -c 'import json, sys, jsonschema; s = json.load(open(sys.argv[1])); "
      "jsonschema.Draft202012Validator.check_schema(s); "
      "jsonschema.Draft202012Validator(s).validate(json.load(open(sys.argv[2])))' " KOVEL_SCHEMA_DIR "/run-" +
      std::to_string(SOLVER_RUN_VERSION) + ".json ";
  for (const char* name : {"stopped.json", "ended.json"}) {
    const Outcome o = runshell(validate + dir + "/" + name);
    EXPECT_EQ(o.status, 0) << name << ": " << o.err;
  }
  const json ended = record("ended.json");
  EXPECT_EQ(ended["files"][0]["path"], fixture("node-a.json"));
  EXPECT_EQ(ended["files"][0]["sha256"], runshell("sha256sum " + fixture("node-a.json") + " | cut -c1-64").out.substr(0, 64));

  const struct {
    const char* what;
    void (*change)(json&);
  } broken[] = {
      {"no CPU time", [](json& r) { r["used"].erase("user_s"); }},
      {"a status of words", [](json& r) { r["end"]["status"] = "four"; }},
      {"an unknown limit source", [](json& r) { r["limit"]["source"] = "luck"; }},
      {"a way of counting kovel has not", [](json& r) { r["accounting"] = "magic"; }},
      {"a newer version", [](json& r) { r["version"] = SOLVER_RUN_VERSION + 1; }},
      {"a line without its wall time", [](json& r) { r["lines"][0] = json::array({0.1}); }},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.what);
    json r = ended;
    b.change(r);
    std::ofstream(dir + "/broken.json") << r.dump();
    EXPECT_NE(runshell(validate + dir + "/broken.json").status, 0);
    EXPECT_EQ(runshell(kovel + " show " + dir + "/broken.json").status, 1);
  }
}

// What kovel run cannot do is said before anything runs.
TEST_F(Run, BadInputIsRefused) {
  const struct {
    std::string args, message;
    int status;
  } cases[] = {
      {"--seconds 5", "run needs the solver's command after --", 2},
      {"--seconds 5 ./solver", "put the solver's command after --: kovel run ... -- ./solver ...", 2},
      {"-- true", "run needs its limit", 2},
      {"--seconds 5 --nurses 30 --report x.json -- true", "--seconds and --nurses both give the limit", 2},
      {"--nurses 30 -- true", "--nurses needs the calibration --report FILE", 2},
      {"--seconds 0 -- true", "--seconds: 0 is out of range", 2},
      {"--seconds 5 --memory lots -- true", "--memory: \"lots\" is not a number of bytes", 2},
      {"--seconds 5 --wall 1e3 -- true", "--wall: \"1e3\" is not a number of seconds", 2},
      {"--report " + fixture("node-a.json") + " --nurses 33 --force -- true", "has no limit for 33 nurses", 2},
      {"--seconds 5 -- no-such-solver-here", "no-such-solver-here: no such program", 1},
      {"--seconds 5 --record " + fixture("node-a.json") + " -- true", "holds a calibration report", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = runshell(kovel + " run " + c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    expect_safe_messages(o.err);
  }
}

}  // namespace
