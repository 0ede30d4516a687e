// The POSIX side of the platform layer: machine facts from the system's
// own files.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/system.h"
#include "platform/watch.h"

namespace {

using namespace platform;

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
// other spends, whatever else the machine's other CPUs are doing. Each
// spins until it has had 200 ms of CPU, however long a busy machine makes
// that; other programs on the same CPU only make the waits longer. The
// system-wide pressure sees some of it, weighted over all the CPUs.
TEST(PosixMachine, AThreadsOwnWaitForACpuIsCounted) {
  if (!platform::thread_cpu_wait_ns())
    GTEST_SKIP() << "this system keeps no scheduler statistics of a thread (/proc/thread-self/schedstat)";
  const PressureTotals before = platform::read_pressure();
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) cpu++;
  std::uint64_t waited[2] = {};
  std::atomic<int> ready = 0;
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

// Each cgroup a watch can count a tree in holds the whole tree to its
// limit: a busy grandchild in a session of its own is counted and ended.
// (kovel run's own tests go through the cgroup v2 and the process tree;
// the v1 cpuacct hierarchy is chosen here, where the system mounts one.)
TEST(Watch, EachWayOfCountingHoldsTheTree) {
  const struct {
    WatchLimits::Cgroups cgroups;
    Accounting expected;
  } ways[] = {{WatchLimits::Cgroups::V1Only, Accounting::CgroupV1}, {WatchLimits::Cgroups::None, Accounting::ProcessTree}};
  for (const auto& way : ways) {
    WatchLimits limits;
    limits.cpu_seconds = 0.4;
    limits.grace_seconds = 0.5;
    limits.cgroups = way.cgroups;
    const WatchEnd w =
        watch_command({"sh", "-c", "setsid sh -c 'while :; do :; done' & sleep 30"}, limits, nullptr);
    if (w.accounting != way.expected) {
      ASSERT_FALSE(w.passed_over.empty()) << "a way passed over says why";
      GTEST_SKIP() << "no such cgroup here (reason " << int(w.passed_over.back().why) << ", error "
                   << w.passed_over.back().error << ")";
    }
    EXPECT_EQ(w.stop, Stop::CpuLimit);
    ASSERT_TRUE(w.stop_cpu.has_value());
    EXPECT_GE(*w.stop_cpu, 0.4);
    EXPECT_GE(w.user + w.system, 0.4);
    // One busy process needs as much wall time as the CPU time it used: the
    // time of an earlier watch's processes is not this one's.
    EXPECT_GE(w.wall, 0.35);
    EXPECT_EQ(w.end.how, ChildEnd::How::Signalled);
  }
}

}  // namespace
