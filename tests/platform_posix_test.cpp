// The POSIX side of the platform layer: machine facts from the system's
// own files.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bounded.h"
#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/system.h"
#include "platform/watch.h"

namespace {

using namespace platform;

// Each case ends within three minutes, and each process it starts within a
// minute of CPU, whatever the watcher does.
const bool bounded_cases = bounded::each_case(180, 60);

// The facts as the system's own calls and files give them, read here
// without the parsers under test.
TEST(PosixMachine, FactsComeFromTheSystemFiles) {
  const MachineFacts m = platform::read_machine();
  // MemTotal is the memory sysinfo counts, which sysconf reports in pages.
  ASSERT_TRUE(m.memory_bytes.has_value());
  EXPECT_EQ(*m.memory_bytes, static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                                 static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
  // The mode of transparent huge pages is the one the file shows selected.
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (std::getline(thp, modes)) {
    ASSERT_TRUE(m.transparent_hugepages.has_value()) << modes;
    EXPECT_NE(modes.find("[" + *m.transparent_hugepages + "]"), std::string::npos) << modes;
  } else {
    EXPECT_EQ(m.transparent_hugepages, std::nullopt);
  }
  EXPECT_TRUE(platform::read_steal_ms().has_value()) << "/proc/stat has a steal column";
  EXPECT_TRUE(platform::involuntary_switches().has_value());
}

// Two threads kept on one CPU take turns on it, so that one always waits
// for it: each thread's own wait for a CPU grows by about the CPU time the
// other spends, while other CPUs are kept busy too (up to three of them,
// enough to weigh down the system-wide pressure, which sees only some of
// the wait, without taking a shared machine's every CPU). Each spins until
// it has had 200 ms of CPU, however long a busy machine makes that; other
// programs on the same CPU only make the waits longer.
TEST(PosixMachine, AThreadsOwnWaitForACpuIsCounted) {
  if (!platform::thread_cpu_wait_ns())
    GTEST_SKIP() << "this system keeps no scheduler statistics of a thread (/proc/thread-self/schedstat)";
  const PressureTotals before = platform::read_pressure();
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  const int cpu = cpus[0];
  std::uint64_t waited[2] = {};
  std::atomic<int> ready = 0;
  std::atomic<bool> done = false;
  std::vector<std::thread> others;
  for (std::size_t k = 1; k < cpus.size() && k <= 3; k++)
    others.emplace_back([c = cpus[k], &done] {
      platform::set_cpu_affinity({c});
      while (!done) {
      }
    });
  const auto spin = [cpu, &ready](std::uint64_t& wait) {
    const bool pinned = platform::set_cpu_affinity({cpu});
    // Both on the CPU before either counts, however late a busy machine
    // starts the second.
    ready++;
    while (ready < 2) {
    }
    ASSERT_TRUE(pinned);
    const std::optional<std::uint64_t> start = platform::thread_cpu_ns(), wait_start = platform::thread_cpu_wait_ns();
    ASSERT_TRUE(start && wait_start);
    while (*platform::thread_cpu_ns() - *start < 200'000'000) {
    }
    wait = *platform::thread_cpu_wait_ns() - *wait_start;
  };
  std::vector<std::thread> threads;
  for (std::uint64_t& w : waited) threads.emplace_back(spin, std::ref(w));
  for (std::thread& t : threads) t.join();
  done = true;
  for (std::thread& t : others) t.join();
  // While both spin, one always waits: together they waited at least the
  // 200 ms of whichever finished first (a little less for the moments
  // between the barrier and each thread's first reading).
  EXPECT_GE(waited[0] + waited[1], 180'000'000u) << "the two threads took turns for 200 ms each";
  const PressureTotals after = platform::read_pressure();
  if (before.cpu_us && after.cpu_us) {
    EXPECT_GT(*after.cpu_us, *before.cpu_us);
  }
}

}  // namespace

namespace {

// A busy loop, as the shell runs one.
const std::string BUSY = "while :; do :; done";

// Each way of counting holds the whole tree to its limit, whatever the
// tree's shape: a busy grandchild in a session of its own; short children,
// each waited for by its shell, whose time is in the shell's count of its
// children; workers the system reaps, their parent ignoring SIGCHLD, which
// only the process tree misses (and says so); a process that moves itself
// out of the cgroup, which root may. (kovel run's own tests go through the
// default ways; the v1 cpuacct hierarchy and the process tree alone are
// chosen here.) A wall limit ends a tree whose count fell behind.
TEST(Watch, EachWayOfCountingHoldsTheTree) {
  using Ways = WatchLimits::Ways;
  const struct {
    Ways ways;
    Accounting expected;
  } ways[] = {{Ways::Any, Accounting::Cgroup},
              {Ways::CgroupV1Only, Accounting::CgroupV1},
              {Ways::NoCgroup, Accounting::TaskClock},
              {Ways::ProcessTreeOnly, Accounting::ProcessTree}};
  // Into the parent of its v2 cgroup and of its v1 cpuacct one, then busy
  // (run as the shell's $0).
  const std::string move_out =
      "p=$(sed -n 's/^0:://p' /proc/self/cgroup); m=$(awk '/ - cgroup2 /{print $5; exit}' /proc/self/mountinfo); "
      "echo $$ > \"$m$(dirname \"$p\")/cgroup.procs\" && "
      "v=$(sed -n 's/^[0-9]*:[^:]*cpuacct[^:]*://p' /proc/self/cgroup); "
      "c=$(awk '/ - cgroup .*cpuacct/{print $5; exit}' /proc/self/mountinfo); "
      "echo $$ > \"$c$(dirname \"$v\")/cgroup.procs\" && " + BUSY;
  const struct {
    const char* what;
    std::string script;
    bool tree_sees_it, needs_root;
  } shapes[] = {
      {"a busy grandchild in a session of its own", "setsid sh -c '" + BUSY + "' & sleep 30", true, false},
      {"short children, each waited for", "while :; do sh -c 'i=0; while [ $i -lt 3000 ]; do i=$((i+1)); done'; done",
       true, false},
      {"workers the system reaps",
       "exec python3 -c 'import os, signal, time\nsignal.signal(signal.SIGCHLD, signal.SIG_IGN)\nwhile True:\n"
       " if os.fork() == 0:\n  e = time.process_time() + 0.02\n  while time.process_time() < e: pass\n"
       "  os._exit(0)\n time.sleep(0.01)'",
       false, false},
      {"a process that moves itself out of the cgroup", "sh -c \"$0\" & wait", true, true},
  };
  for (const auto& way : ways) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(shape.what) + ", counted by way " + std::to_string(int(way.expected)));
      if (!shape.tree_sees_it && way.expected == Accounting::ProcessTree) continue;
      if (shape.needs_root && getuid() != 0) continue;
      WatchLimits limits;
      limits.cpu_seconds = 0.4;
      limits.grace_seconds = 0.5;
      limits.wall_seconds = 10;
      limits.ways = way.ways;
      const WatchEnd w = watch_command({"sh", "-c", shape.script, move_out}, limits, nullptr);
      if (w.accounting != way.expected) {
        ASSERT_FALSE(w.passed_over.empty()) << "a way passed over says why";
        std::cerr << "no such way here (reason " << int(w.passed_over.back().why) << ", error "
                  << w.passed_over.back().error << ")\n";
        break;
      }
      // A cgroup is checked by the task clock where the system has one
      // (qemu-user has none): unchecked, the record says that a process
      // leaving the cgroup is missed, and only the wall limit ends it.
      const bool cgroup_unchecked = way.expected != Accounting::ProcessTree &&
                                    way.expected != Accounting::TaskClock && !w.checked;
      EXPECT_EQ(w.misses, way.expected == Accounting::ProcessTree ? Misses::ReapedUnwaited
                          : way.expected == Accounting::TaskClock ? Misses::EndingInTheKernel
                          : cgroup_unchecked                      ? Misses::LeavingTheCgroup
                                                                  : Misses::Nothing);
      if (cgroup_unchecked && shape.needs_root) {
        EXPECT_EQ(w.stop, Stop::WallLimit);
        continue;
      }
      EXPECT_EQ(w.stop, Stop::CpuLimit);
      ASSERT_TRUE(w.stop_cpu.has_value());
      EXPECT_GE(*w.stop_cpu, 0.4);
      EXPECT_LT(*w.stop_cpu, 1.0) << "the limit was read late";
      // Its whole time, as this process's own count of its children tells it
      // once every process has ended and been waited for: a count that fell
      // behind asked it to stop late.
      EXPECT_GE(w.user + w.system, *w.stop_cpu);
      EXPECT_LT(w.user + w.system, *w.stop_cpu + 0.5) << "the count fell behind the tree's time";
      EXPECT_EQ(w.end.how, ChildEnd::How::Signalled);
    }
  }
}

// One busy process needs as much wall time as the CPU time it used: the
// time of an earlier watch's processes is not this one's.
TEST(Watch, AnEarlierWatchsTimeIsNotThisOnes) {
  for (const Accounting expected : {Accounting::TaskClock, Accounting::ProcessTree}) {
    WatchLimits limits;
    limits.cpu_seconds = 0.4;
    limits.ways = expected == Accounting::TaskClock ? WatchLimits::Ways::NoCgroup : WatchLimits::Ways::ProcessTreeOnly;
    const WatchEnd w = watch_command({"sh", "-c", BUSY}, limits, nullptr);
    EXPECT_EQ(w.stop, Stop::CpuLimit);
    EXPECT_GE(w.wall, 0.35);
  }
}

// The output passes on as it came: both streams' lines timed in the order
// they came, each piece handed to the caller's hook; a program whose output
// is a pseudo-terminal writes each line as it ends, so that its lines are
// not lost when a limit ends it (Python, writing to a pipe, keeps them in
// its buffer, which SIGTERM never flushes).
TEST(Watch, TheOutputIsTimedInOrderAndHandedOn) {
  const std::string script =
      "import sys, time\nprint(sys.stdout.isatty())\ntime.sleep(0.1)\nprint('two', file=sys.stderr)\n"
      "sys.stderr.flush()\ntime.sleep(0.1)\nprint('three')\ntime.sleep(30)";
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a pseudo-terminal" : "a pipe");
    WatchLimits limits;
    limits.cpu_seconds = 30;
    limits.wall_seconds = 1;
    limits.terminal = terminal;
    std::mutex mutex;
    std::string seen[2];
    // (Python buffers a pipe unless PYTHONUNBUFFERED says otherwise.)
    const WatchEnd w = watch_command({"env", "-u", "PYTHONUNBUFFERED", "python3", "-c", script}, limits, nullptr,
                                     [&](Stream s, std::string_view b) {
      const std::lock_guard<std::mutex> hold(mutex);
      seen[static_cast<int>(s)] += b;
    });
    EXPECT_EQ(w.stop, Stop::WallLimit);
    EXPECT_EQ(seen[1], "two\n");
    EXPECT_EQ(w.err_bytes, 4u);
    if (!terminal) {
      EXPECT_EQ(seen[0], "") << "Python kept its lines in its buffer";
      continue;
    }
    EXPECT_EQ(seen[0], "True\nthree\n") << "byte for byte: no carriage return before each line's end";
    EXPECT_EQ(w.out_bytes, seen[0].size());
    ASSERT_EQ(w.lines.size(), 3u);
    EXPECT_EQ(w.lines[0].stream, Stream::Out);
    EXPECT_EQ(w.lines[1].stream, Stream::Err);
    EXPECT_EQ(w.lines[2].stream, Stream::Out);
    EXPECT_LE(w.lines[0].wall, w.lines[1].wall);
    EXPECT_LE(w.lines[1].wall, w.lines[2].wall);
  }
}

}  // namespace
