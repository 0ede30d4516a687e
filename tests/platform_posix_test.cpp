// The POSIX side of the platform layer: machine facts from the system's
// own files.
#include <gtest/gtest.h>

#include "kovel/machine.h"
#include "platform/system.h"

namespace {

TEST(PosixMachine, FactsComeFromTheSystemFiles) {
  const MachineFacts m = platform::readmachine();
  const auto thp = readsystemfile("/sys/kernel/mm/transparent_hugepage/enabled");
  EXPECT_EQ(m.hugepages, thp ? parseselected(*thp) : std::nullopt);
  const auto meminfo = readsystemfile("/proc/meminfo");
  ASSERT_TRUE(meminfo.has_value());
  EXPECT_EQ(m.memorybytes, parsememtotal(*meminfo));
  EXPECT_TRUE(platform::readstealms().has_value()) << "/proc/stat has a steal column";
  EXPECT_TRUE(platform::involuntaryswitches().has_value());
}

}  // namespace
