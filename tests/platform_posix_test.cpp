// The POSIX side of the platform layer: machine facts from the system's
// own files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/system.h"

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

}  // namespace
