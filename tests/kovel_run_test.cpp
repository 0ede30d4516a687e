// kovel run and kovel check-run: a solver's process tree held to its limit
// and recorded, and the organiser's check of the record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include <unistd.h>

#include "bounded.h"
#include "kovel/report/solver_run.h"
#include "kovelrun.h"
#include "reportsamples.h"
#include "testutil.h"

namespace {

using nlohmann::json;
using namespace kovelrun;

// Each case ends within three minutes, and each process it starts within a
// minute of CPU, whatever the watcher does.
const bool bounded_cases = bounded::each_case(180, 60);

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
  // machine's CPU, CPUs and memory, calibrated `age` seconds ago, and
  // changed as asked.
  std::string report_here(const std::string& name = "here.json", double age = 0,
                          const std::function<void(json&)>& change = {}, const char* from = "node-a.json") {
    json r = json::parse(slurp(fixture(from)));
    if (!machine_) machine_ = machine();
    for (const char* key : {"cpu_model", "logical_cpus", "memory_bytes"}) r["machine"][key] = (*machine_)[key];
    char then[32];
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(age);
    std::strftime(then, sizeof then, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    r["started"] = then;
    if (change) change(r);
    const std::string path = dir + "/" + name;
    std::ofstream(path) << r.dump();
    return path;
  }

 private:
  std::optional<json> machine_;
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
// grace; a wall limit and a memory limit stop a solver too, the memory as
// a cgroup or the processes' proportional shares count it: 90 MiB passes
// 60M, and five processes sharing 300 MB of copied pages hold 300 MB.
TEST_F(Run, TheGraceAndTheOtherLimits) {
  const std::string mark = marker(dir);
  const std::string hog = "python3 -c 'import time; b = b\"x\" * (90 << 20); time.sleep(30)' " + mark;
  const std::string shared =
      "python3 -c 'import os, time\nb = b\"x\" * (300 << 20)\nfor i in range(4):\n if os.fork() == 0:\n"
      "  time.sleep(1.5)\n  os._exit(0)\nwhile True:\n try: os.wait()\n except ChildProcessError: break' " + mark;
  const struct {
    std::string options, solver;
    int status;
    json stopped_by;
    bool killed;
  } cases[] = {
      {"--seconds 0.5 --grace 0.3", "sh -c '(trap \"\" TERM; " + BUSY + ") & wait' " + mark, 124, "cpu limit", true},
      {"--seconds 60 --wall 0.5", "sh -c 'sleep 30' " + mark, 124, "wall limit", false},
      {"--seconds 60 --wall 20 --memory 60M", hog, 124, "memory limit", false},
      {"--no-cgroup --seconds 60 --wall 20 --memory 60M", hog, 124, "memory limit", false},
      {"--seconds 60 --wall 20 --memory 1G", shared, 0, nullptr, false},
      {"--no-cgroup --seconds 60 --wall 20 --memory 1G", shared, 0, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome o = runshell("cd " + dir + " && " + kovel + " run " + c.options + " --record run.json -- " + c.solver);
    EXPECT_EQ(o.status, c.status) << o.err;
    const json r = record();
    EXPECT_EQ(r["end"]["stopped_by"], c.stopped_by);
    // The kill comes once the grace is over, not later.
    if (c.killed) {
      const double grace = r["used"]["wall_s"].get<double>() - r["used"]["wall_at_stop_s"].get<double>();
      EXPECT_GE(grace, 0.3);
      EXPECT_LT(grace, 0.54) << "the grace was 0.3 s";
    }
    // Where a memory cgroup held the limit, the tree never passed it.
    if (r["used"]["memory_held"].get<bool>()) {
      EXPECT_LE(r["used"]["peak_memory_bytes"].get<double>(), r["limit"]["memory_bytes"].get<double>());
    }
    EXPECT_EQ(r["end"]["killed"], c.killed);
    EXPECT_EQ(left_running(mark), 0);
  }
}

// A solver that ends in time keeps its status, and its output passes
// through unchanged, binary too, each line of it timed in the record; the
// record's CPU time is the one the solver's own shell counts.
TEST_F(Run, ASolverInTimeKeepsItsStatusOutputAndTimes) {
  const Outcome o = runshell("cd " + dir + " && " + kovel +
                             " run --seconds 30 --record run.json -- sh -c 'printf \"one\\ntwo\\n\"; sleep 0.1; echo said >&2; "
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
  // Standard error's lines timed too, both streams' in the order they
  // came, and each stream's digest taken as it passed.
  EXPECT_EQ(r["error_lines"].size(), 1u);
  EXPECT_EQ(r["line_streams"], "ooe");
  const auto digest = [this](const std::string& text) {
    return runshell("printf '" + text + "' | sha256sum | cut -c1-64").out.substr(0, 64);
  };
  EXPECT_EQ(r["output"]["stdout_sha256"], digest("one\\ntwo\\n"));
  EXPECT_EQ(r["output"]["stderr_sha256"], digest("said\\n"));
  EXPECT_EQ(r["output"]["stdout_bytes"], 8);
  // Ended by a signal of its own, as a shell tells it: 128 + N.
  EXPECT_EQ(runshell("cd " + dir + " && " + kovel + " run --seconds 30 --record run.json -- sh -c 'kill -USR1 $$'").status,
            128 + SIGUSR1);
  EXPECT_EQ(record()["end"]["signal"], SIGUSR1);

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

// A solver's standard output may be a pseudo-terminal, so that Python and
// C write each line as it ends: ended at its limit, it has lost none; with
// a pipe, Python keeps its lines in its buffer, which SIGTERM never
// flushes.
TEST_F(Run, APseudoTerminalKeepsTheLinesOfASolverEndedAtItsLimit) {
  const std::string solver =
      " --seconds 30 --wall 1 --record run.json -- env -u PYTHONUNBUFFERED python3 -c "
      "'import time; print(\"solution 1\"); time.sleep(30)'";
  const Outcome pty = runshell("cd " + dir + " && " + kovel + " run --pty" + solver);
  EXPECT_EQ(pty.out, "solution 1\n") << pty.err;
  EXPECT_TRUE(record()["output"]["terminal"].get<bool>());
  EXPECT_EQ(record()["lines"].size(), 1u);
  const Outcome pipe = runshell("cd " + dir + " && " + kovel + " run --no-pty" + solver);
  EXPECT_EQ(pipe.out, "") << pipe.err;
  EXPECT_FALSE(record()["output"]["terminal"].get<bool>());
}

// Ctrl-C (SIGINT) and SIGTERM to kovel run are passed on to the solver,
// once to each of its processes, and it may end as it likes; kovel ends as
// the signal would. (The solver counts what it gets: a shell's trap would
// run again for the signal its own child died of, as dash's does.)
TEST_F(Run, AnInterruptIsPassedOn) {
  std::ofstream(dir + "/solver.py") << "import signal, sys, time\ngot = []\n"
                                       "for s in (signal.SIGINT, signal.SIGTERM): signal.signal(s, lambda n, f: got.append(n))\n"
                                       "open('ready', 'w').close()\nwhile not got: time.sleep(0.01)\n"
                                       "time.sleep(0.3)\nprint('got', len(got))\nsys.exit(3)\n";
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    const std::string script =
        "cd " + dir + " && rm -f ready && (" + kovel +
        " run --seconds 60 --wall 20 --record run.json -- python3 solver.py > out.txt 2> err.txt & p=$!; "
        "n=0; while [ ! -e ready ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done; kill -" + signal + " $p; wait $p; echo $?)";
    const Outcome o = runshell(script);
    EXPECT_EQ(o.out, std::to_string(128 + (std::string(signal) == "INT" ? 2 : 15)) + "\n");
    EXPECT_EQ(slurp(dir + "/out.txt"), "got 1\n");
    const json r = record();
    EXPECT_EQ(r["end"]["stopped_by"], "interrupted");
    EXPECT_EQ(r["end"]["status"], 3);
  }
}

// A second interrupt kills at once, however fast the signals come: here a
// burst of a hundred after the solver had the first. (Linux keeps one
// pending signal of a kind: a burst sent before kovel runs at all reaches
// it as one, the first.)
TEST_F(Run, ASecondInterruptKillsAtOnce) {
  std::ofstream(dir + "/solver.py") << "import signal, time\ngot = []\n"
                                       "signal.signal(signal.SIGINT, lambda n, f: got.append(n))\n"
                                       "open('ready', 'w').close()\nwhile not got: time.sleep(0.01)\n"
                                       "open('got', 'w').close()\ntime.sleep(60)\n";
  const std::string burst = "i=0; while [ $i -lt 100 ]; do kill -INT $p 2>/dev/null; i=$((i+1)); done; ";
  const Outcome o = runshell("cd " + dir + " && (" + kovel +
                             " run --seconds 60 --wall 40 --grace 5 --record run.json -- python3 solver.py & p=$!; "
                             "n=0; while [ ! -e ready ] && [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done; " + burst +
                             "n=0; while [ ! -e got ] && [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done; " + burst +
                             "wait $p; echo $?)");
  EXPECT_EQ(o.out, "130\n") << o.err;
  const json r = record();
  EXPECT_EQ(r["end"]["stopped_by"], "interrupted");
  EXPECT_TRUE(r["end"]["killed"].get<bool>());
  EXPECT_LT(r["used"]["wall_s"].get<double>(), 4) << "the second interrupt waited for the grace";
}

// Whatever kovel's own output does, the limits are checked on time: a
// reader that stalls makes the output wait, not the limit; a non-blocking
// output passes every byte; a closed one drops none of the other stream.
TEST_F(Run, NothingStallsTheLimits) {
  const Outcome stalled = runshell("cd " + dir + " && " + kovel +
                                   " run --seconds 0.5 --wall 20 --record run.json -- sh -c 'yes & " + BUSY +
                                   "' | { sleep 2; cat > /dev/null; }");
  const json r = record();
  EXPECT_EQ(r["end"]["stopped_by"], "cpu limit") << stalled.err;
  EXPECT_LT(r["used"]["cpu_at_stop_s"].get<double>(), 1.0) << "the limit waited for the output";
  EXPECT_LT(r["used"]["user_s"].get<double>() + r["used"]["system_s"].get<double>(), 1.5);

  const Outcome unblocked = runshell(
      "cd " + dir + " && python3 -c 'import os, sys; os.set_blocking(1, False); os.execvp(sys.argv[1], sys.argv[1:])' " +
      kovel + " run --seconds 30 -- head -c 4000000 /dev/zero | { sleep 1; wc -c; }");
  EXPECT_EQ(unblocked.out, "4000000\n") << unblocked.err;

  const Outcome closed = runshell("cd " + dir + " && " + kovel +
                                  " run --seconds 30 --record run.json -- sh -c 'yes | head -c 1000000; "
                                  "echo still said >&2' 2> err.txt | head -c 10 > /dev/null");
  EXPECT_TRUE(contains(slurp(dir + "/err.txt"), "still said\n")) << slurp(dir + "/err.txt");
  EXPECT_TRUE(record()["end"]["output_lost"].get<bool>());
}

// Ctrl-Z stops the solver with kovel, so that its CPU stops counting only
// because it stops using it; kovel continued continues it.
TEST_F(Run, TheTerminalStopsTheSolverWithKovel) {
  // kovel in a process group of its own whose parent is in another one of
  // its session, as a shell's job is, so that the terminal's stop stops it.
  std::ofstream(dir + "/driver.py")
      << "import os, signal, subprocess, sys, time\n"
         "pid = os.fork()\n"
         "if pid == 0:\n"
         "    os.setpgid(0, 0)\n"
         "    os.execvp(sys.argv[1], sys.argv[1:])\n"
         "while not os.path.exists('ready') and os.waitpid(pid, os.WNOHANG) == (0, 0): time.sleep(0.01)\n"
         "def state(p): s = open('/proc/%d/stat' % p).read(); return s[s.rindex(')') + 2]\n"
         "def ticks(p): s = open('/proc/%d/stat' % p).read(); return s[s.rindex(')') + 2:].split()[11]\n"
         "solver = int(subprocess.run(['pgrep', '-P', str(pid)], capture_output=True, text=True).stdout.split()[0])\n"
         "os.kill(pid, signal.SIGTSTP)\n"
         "for i in range(1000):\n"
         "    if state(pid) == 'T' and state(solver) == 'T': break\n"
         "    time.sleep(0.01)\n"
         "before = ticks(solver)\ntime.sleep(0.5)\n"
         "print(state(pid), state(solver), ticks(solver) == before)\n"
         "os.kill(pid, signal.SIGCONT)\n"
         "print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";
  const Outcome o = runshell("cd " + dir + " && python3 driver.py " + kovel +
                             " run --seconds 1 --wall 30 --record run.json -- sh -c 'touch ready; " + BUSY + "'");
  EXPECT_EQ(o.out, "T T True\n124\n") << o.err;
  const json r = record();
  EXPECT_EQ(r["end"]["stopped_by"], "cpu limit");
  EXPECT_GE(r["used"]["wall_s"].get<double>(), 1.5) << "stopped half a second, and a second of CPU";
}

// kovel killed (SIGKILL, which no program can catch) leaves nothing: its
// watchdog ends what the solver started and removes its cgroups, by either
// way of counting.
TEST_F(Run, NothingIsLeftWhenKovelIsKilled) {
  const std::string mark = marker(dir);
  for (const char* counting : {"", "--no-cgroup"}) {
    SCOPED_TRACE(counting);
    const Outcome o = runshell("cd " + dir + " && rm -f ready && (" + kovel + " run " + counting +
                               " --seconds 60 --wall 30 -- sh -c 'setsid sh -c \"" + BUSY + "\" " + mark +
                               " & touch ready; sleep 30' " + mark + " > /dev/null 2>&1 & p=$!; "
                               "n=0; while [ ! -e ready ] && [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done; sleep 0.2; kill -KILL $p; "
                               "echo $p)");
    const std::string cgroup = "kovel-run-" + o.out.substr(0, o.out.find('\n'));
    const auto left = [&] {
      return left_running(mark) > 0 ||
             runshell("find /sys/fs/cgroup -maxdepth 4 -name " + cgroup + " -type d | grep -q .").status == 0;
    };
    for (int tries = 0; tries < 100 && left(); tries++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(left()) << "left running, or its cgroup left behind";
    // What a fault left is ended here, by this case's own mark.
    runshell("pkill -KILL -f '[" + mark.substr(0, 1) + "]" + mark.substr(1) + "'");
  }
}

// A user who is not root is counted whole too: the workers a solver's
// process leaves for the system to reap are seen (here by a task clock, or
// in a cgroup the user's systemd delegates).
TEST_F(Run, WorkersTheSystemReapsAreCountedForAnyUser) {
  if (geteuid() != 0 || runshell("id -u nobody").status != 0)
    GTEST_SKIP() << "no other user can be had here (the test runs as root and becomes nobody)";
  const std::string open = dir + "/open";
  runshell("chmod 755 " + dir + " && mkdir -m 777 " + open);
  std::ofstream(open + "/reaped.py") << "import os, signal, time\nsignal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
                                        "while True:\n    if os.fork() == 0:\n"
                                        "        e = time.process_time() + 0.02\n"
                                        "        while time.process_time() < e: pass\n        os._exit(0)\n"
                                        "    time.sleep(0.025)\n";
  for (const char* counting : {"", "--no-cgroup"}) {
    SCOPED_TRACE(counting);
    const Outcome o = runshell("cd " + open + " && runuser -u nobody -- " + kovel + " run " + counting +
                               " --seconds 1 --wall 20 --record run.json -- python3 reaped.py");
    if (o.status == 1 && contains(o.err, "no way of counting here sees every process"))
      GTEST_SKIP() << "this system lets no user who is not root count every process: " << o.err;
    EXPECT_EQ(o.status, 124) << o.err;
    const json r = json::parse(slurp(open + "/run.json"));
    EXPECT_NE(r["accounting"], "process tree");
    EXPECT_EQ(r["end"]["stopped_by"], "cpu limit");
    EXPECT_LT(r["used"]["cpu_at_stop_s"].get<double>(), 1.5);
  }
}

// Where the user's systemd delegates a cgroup, kovel run counts in one of
// its own inside it, and the record says so.
TEST_F(Run, ADelegatedCgroupWhereTheUsersSystemdGivesOne) {
  if (geteuid() != 0 || runshell("id -u nobody").status != 0)
    GTEST_SKIP() << "no other user can be had here (the test runs as root and becomes nobody)";
  if (runshell("runuser -u nobody -- systemd-run --user --scope --quiet /bin/true").status != 0)
    GTEST_SKIP() << "no systemd of the user's runs here to delegate a cgroup";
  runshell("chmod 755 " + dir + " && mkdir -m 777 " + dir + "/open");
  const Outcome o = runshell("cd " + dir + "/open && runuser -u nobody -- " + kovel + " run --seconds 0.5 --wall 20 " +
                             "--record run.json -- sh -c '" + BUSY + "'");
  EXPECT_EQ(o.status, 124) << o.err;
  EXPECT_EQ(json::parse(slurp(dir + "/open/run.json"))["accounting"], "delegated cgroup") << o.err;
}

// The report must be of this machine, unchanged and recent, or the run is
// refused unless forced, and the record says why.
TEST_F(Run, TheReportMustBeOfThisMachineUnchangedAndRecent) {
  const Outcome other = runshell(kovel + " run --report " + fixture("node-a.json") + " --nurses 30 -- true");
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(contains(other.err, "is the report of another machine")) << other.err;
  EXPECT_TRUE(contains(other.err, "the report's 8")) << other.err;
  const std::string touched = dir + "/ran";
  const struct {
    const char* what;
    std::string report, refusal, recorded;
  } refused[] = {
      {"another CPU", report_here("cpu.json", 0, [](json& r) { r["machine"]["cpu_model"] = "Another CPU 9000"; }),
       "the CPU is ", "the CPU is "},
      {"an edited report",
       report_here("edited.json", 0, [](json& r) { r["warnings"] = json::array(); }, "twin-4.json"),
       "is refused, as compare refuses it: its warnings leave out", "the report: its warnings leave out"},
      {"30.5 days old", report_here("old.json", 30.5 * 86400), "days ago, more than --max-age 30",
       "calibrated 30 days before the run, more than --max-age 30"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const Outcome o = runshell(kovel + " run --report " + c.report + " --nurses 30 -- touch " + touched);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, c.refusal)) << o.err;
    EXPECT_FALSE(std::ifstream(touched).good()) << "the solver ran";
    const Outcome forced = runshell("cd " + dir + " && " + kovel + " run --force --report " + c.report +
                                    " --nurses 30 --record forced.json -- true");
    EXPECT_EQ(forced.status, 0) << forced.err;
    const json r = record("forced.json");
    EXPECT_TRUE(r["forced"].get<bool>());
    EXPECT_TRUE(contains(r["mismatches"].dump(), c.recorded)) << r["mismatches"];
    const Outcome checked = runshell(kovel + " check-run " + dir + "/forced.json --report " + c.report);
    EXPECT_EQ(checked.status, 3) << checked.out;
    EXPECT_TRUE(contains(checked.out, "FAILS made with --force despite")) << checked.out;
  }
  // A day less old runs; a report of format 2 gives the limit's interval,
  // one of format 1 none.
  const Outcome young = runshell("cd " + dir + " && " + kovel + " run --report " + report_here("young.json", 29.5 * 86400) +
                                 " --nurses 30 --record young-run.json -- true");
  EXPECT_EQ(young.status, 0) << young.err;
  EXPECT_FALSE(record("young-run.json")["forced"].get<bool>());
  for (const int format : {1, 2}) {
    SCOPED_TRACE(format);
    const std::string old = report_here("format.json", 0, [format](json& r) { written_as(r, format); });
    const Outcome o = runshell("cd " + dir + " && " + kovel + " run --report " + old +
                               " --nurses 120 --record format-run.json -- true");
    ASSERT_EQ(o.status, 0) << o.err;
    const json limit = record("format-run.json")["limit"];
    EXPECT_EQ(limit["cpu_low_s"].is_number(), format == 2) << limit;
    EXPECT_EQ(limit["cpu_high_s"].is_number(), format == 2) << limit;
  }
}

// The organiser's receipt grants the limit; one of another report, or of
// another calibration of the same label, is refused. check-run holds a
// record to the report, the receipt and the instance.
TEST_F(Run, TheReceiptAndTheCheck) {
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

  runshell("mkdir " + dir + "/receipts " + dir + "/again && " + kovel + " compare --receipts " + dir + "/receipts " +
           here + " " + fixture("node-b.json"));
  // The same label, calibrated an hour before: a receipt of its own.
  runshell(kovel + " compare --receipts " + dir + "/again " + report_here("before.json", 3600));
  const json receipt = json::parse(slurp(dir + "/receipts/node-a.receipt.json"));
  const Outcome granted = runshell("cd " + dir + " && " + kovel + " run --report " + here + " --nurses 120 --receipt " +
                                   "receipts/node-a.receipt.json --record granted.json -- cat " + instance);
  ASSERT_EQ(granted.status, 0) << granted.err;
  EXPECT_EQ(record("granted.json")["limit"]["source"], "receipt");
  EXPECT_EQ(record("granted.json")["limit"]["cpu_s"], receipt["granted_limits"][6]["seconds"]);
  // A receipt whose granted figures were raised after compare wrote it.
  std::string raised = slurp(dir + "/receipts/node-a.receipt.json");
  const std::string granted_120 = receipt["granted_limits"][6]["seconds"].dump();
  raised.replace(raised.find(granted_120), granted_120.size(), "999999");
  std::ofstream(dir + "/again/raised.receipt.json") << raised;
  for (const auto& [theirs, refusal] : {std::pair{"receipts/node-b", "is for the calibration of \"node-b\""},
                                        std::pair{"again/node-a", "is for the calibration of \"node-a\" started "},
                                        std::pair{"again/raised", "changed since kovel compare wrote it"}}) {
    SCOPED_TRACE(theirs);
    const Outcome o = runshell("cd " + dir + " && " + kovel + " run --report " + here + " --nurses 120 --receipt " +
                               theirs + ".receipt.json -- true");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, refusal)) << o.err;
  }

  const Outcome complies = runshell(kovel + " check-run " + dir + "/granted.json --report " + here + " --receipt " + dir +
                                    "/receipts/node-a.receipt.json --instance " + instance);
  EXPECT_EQ(complies.status, 0) << complies.out << complies.err;
  EXPECT_TRUE(contains(complies.out, " complies with ")) << complies.out;
  EXPECT_TRUE(contains(complies.out, "ok    within the receipt's CPU limit")) << complies.out;
  EXPECT_TRUE(contains(complies.out, "note  what a record cannot prove")) << complies.out;
  const Outcome alone = runshell(kovel + " check-run " + dir + "/run.json --report " + here);
  EXPECT_EQ(alone.status, 0) << alone.out;
  EXPECT_TRUE(contains(alone.out, "note  checked against the report's own limit only")) << alone.out;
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
      {"another calibration's receipt", "--report " + here + " --receipt " + dir + "/again/node-a.receipt.json",
       "no limit granted: the receipt is for the calibration of"},
  };
  const Outcome raised_check = runshell(kovel + " check-run " + dir + "/granted.json --report " + here + " --receipt " +
                                        dir + "/again/raised.receipt.json");
  EXPECT_EQ(raised_check.status, 1) << raised_check.out;
  EXPECT_TRUE(contains(raised_check.err, "changed since kovel compare wrote it")) << raised_check.err;
  for (const auto& f : fails) {
    SCOPED_TRACE(f.what);
    const Outcome o = runshell(kovel + " check-run " + dir + "/run.json " + f.args);
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "FAILS " + f.finding)) << o.out;
  }

  // Many records at once, each held to its report's receipt, as a table in
  // text, JSON and CSV; one that does not comply makes the status 3.
  std::ofstream(dir + "/broken.json") << "{}";
  const std::string many = kovel + " check-run " + dir + "/run.json " + dir + "/granted.json " + dir +
                           "/broken.json --report " + here + " --report " + fixture("node-b.json") +
                           " --receipts " + dir + "/receipts";
  const Outcome table = runshell(many);
  EXPECT_EQ(table.status, 3) << table.out << table.err;
  EXPECT_TRUE(std::regex_search(table.out, std::regex("/granted.json +node-a +120 +410.13 s +[0-9.]+ s +complies\n")))
      << table.out;
  EXPECT_TRUE(contains(table.out, "  FAILS: the record is refused: not a run record")) << table.out;
  EXPECT_TRUE(contains(table.out, "note: 1 of 3 records does not comply")) << table.out;
  const json checked = json::parse(runshell(many + " --json").out);
  ASSERT_EQ(checked["records"].size(), 3u);
  EXPECT_TRUE(checked["records"][0]["complies"].get<bool>()) << checked;
  EXPECT_FALSE(checked["records"][2]["complies"].get<bool>()) << checked;
  // Each record's receipt is its report's label's in the folder: one of
  // another calibration grants it nothing.
  const Outcome other = runshell(kovel + " check-run " + dir + "/run.json --report " + here + " --receipts " + dir +
                                 "/again");
  EXPECT_EQ(other.status, 3) << other.out;
  EXPECT_TRUE(contains(other.out, "FAILS no limit granted: the receipt is for the calibration of \"node-a\" started"))
      << other.out;
  const std::vector<std::string> csv = lines(runshell(many + " --csv").out);
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_EQ(csv[0], "record,report,label,nurses,limit_s,cpu_s,complies,failures\r");
  EXPECT_TRUE(contains(csv[2], ",node-a,120,410.13,")) << csv[2];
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
      {"--seconds 5 --pty --no-pty -- true", "--pty excludes --no-pty", 2},
      {"--seconds 5 --record " + fixture("node-a.json") + " -- true", "holds a calibration report", 1},
      {"--seconds 5 --grace 6 -- true", "--grace: 6 is out of range", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = runshell(kovel + " run " + c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    expect_safe_messages(o.err);
  }
  const struct {
    std::string args, message;
  } checks[] = {
      {"r.json --report a.json --receipt b.json --seconds 5", "--receipt, --receipts and --seconds each give the limit"},
      {"r.json s.json --report a.json --output out.txt", "--output is the solution of one run"},
      {"r.json --report a.json --receipts " + fixture("node-a.json"), "--receipts: " + fixture("node-a.json") +
                                                                         " is not a folder"},
      {"r.json --report a.json --json --csv", "--json and --csv cannot be given together"},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.args);
    const Outcome o = runshell(kovel + " check-run " + c.args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
  }
}

// Where the record cannot be written, the run is refused before the solver
// starts, as calibrate checks its report before its runs.
TEST_F(Run, TheRecordIsCheckedBeforeTheSolverStarts) {
  runshell("mkdir " + dir + "/folder && mkfifo " + dir + "/fifo");
  const std::string touched = dir + "/ran";
  const struct {
    std::string record, message;
  } cases[] = {
      {dir + "/missing/run.json", "cannot"},
      {dir + "/folder", "is a directory"},
      {dir + "/fifo", "is a FIFO that nothing reads"},
      {"/dev/full", "/dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    if (c.record == "/dev/full" && !std::ifstream("/dev/full").good()) continue;
    const Outcome o = runshell(kovel + " run --seconds 5 --record " + c.record + " -- touch " + touched);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    EXPECT_FALSE(std::ifstream(touched).good()) << "the solver ran";
  }
}

// show says what ended a run as it happened: a solver that ends by itself
// when asked to terminate was not killed; one that printed nothing is told
// why that may be.
TEST_F(Run, ShowSaysHowARunEnded) {
  const Outcome o = runshell("cd " + dir + " && " + kovel + " run --seconds 0.3 --record run.json -- sh -c 'trap \"exit 0\" "
                             "TERM; " + BUSY + "'");
  ASSERT_EQ(o.status, 124) << o.err;
  ASSERT_FALSE(record()["end"]["killed"].get<bool>());
  const Outcome shown = runshell("COLUMNS=200 " + kovel + " show " + dir + "/run.json");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(contains(shown.out, "of CPU, and ended within the grace.\n")) << shown.out;
  EXPECT_FALSE(contains(shown.out, "killed.")) << shown.out;
  EXPECT_TRUE(contains(shown.out, "Output: nothing on standard output. Its standard output is a pipe")) << shown.out;
  runshell("cd " + dir + " && " + kovel + " run --seconds 0.3 --grace 0.2 --record killed.json -- sh -c 'trap \"\" TERM; " +
           BUSY + "'");
  const Outcome killed = runshell("COLUMNS=200 " + kovel + " show " + dir + "/killed.json");
  EXPECT_TRUE(contains(killed.out, "a process outlived the grace of 0.2 s and was killed.\n")) << killed.out;
}

}  // namespace
