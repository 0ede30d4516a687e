// The POSIX side of the platform layer: machine facts from the system's
// own files.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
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

// Two threads kept on one CPU take turns on it, so that one always waits:
// the pressure the probes read grows by about the time each spends. Each
// spins until it has had 200 ms of CPU, however long a busy machine makes
// that; more waiting only grows the pressure further.
TEST(PosixMachine, PressureSeesTasksWaitingForACpu) {
  const PressureTotals before = platform::read_pressure();
  if (!before.cpu_us) GTEST_SKIP() << "this system does not count pressure stalls (/proc/pressure/cpu)";
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) cpu++;
  const auto spin = [cpu] {
    ASSERT_TRUE(platform::set_cpu_affinity({cpu}));
    const std::optional<std::uint64_t> start = platform::thread_cpu_ns();
    ASSERT_TRUE(start.has_value());
    while (*platform::thread_cpu_ns() - *start < 200'000'000) {
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; i++) threads.emplace_back(spin);
  for (std::thread& t : threads) t.join();
  const PressureTotals after = platform::read_pressure();
  ASSERT_TRUE(after.cpu_us.has_value());
  EXPECT_GE(*after.cpu_us - *before.cpu_us, 100'000u) << "the two threads took turns for 200 ms each";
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
      GTEST_SKIP() << "no such cgroup here: " << w.accounting_note;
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
