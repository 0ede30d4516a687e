// The POSIX side of the platform layer: machine facts from the system's
// own files.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/system.h"

namespace {

using namespace platform;

TEST(PosixMachine, FactsComeFromTheSystemFiles) {
  const MachineFacts m = platform::read_machine();
  const auto thp = read_system_file("/sys/kernel/mm/transparent_hugepage/enabled");
  EXPECT_EQ(m.transparent_hugepages, thp ? parse_selected(*thp) : std::nullopt);
  const auto meminfo = read_system_file("/proc/meminfo");
  ASSERT_TRUE(meminfo.has_value());
  EXPECT_EQ(m.memory_bytes, parse_mem_total(*meminfo));
  EXPECT_TRUE(platform::read_steal_ms().has_value()) << "/proc/stat has a steal column";
  EXPECT_TRUE(platform::involuntary_switches().has_value());
}

}  // namespace
