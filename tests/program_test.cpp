// Runs the built benchmark program as a user would, on the normal path and
// with each fault provoked for real.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/benchmark_definition.h"
#include "testutil.h"

namespace {

const std::string program = BENCHMARK_PROGRAM;

TEST(Program, PrintsTheTableForTheMeasuredTime) {
  const Outcome o = runshell(program + " ignored --arguments", "ignored input\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // The whole output must be the table of one msecs value: find it from the
  // last line and compare every character.
  const std::string marker = "120 nurses ---> ";
  const std::size_t at = o.out.find(marker);
  ASSERT_NE(at, std::string::npos) << o.out;
  const double seconds = std::atof(o.out.c_str() + at + marker.size());
  const long guess = static_cast<long>(seconds / (310 * SECONDS_PER_UNIT_MS));
  bool matched = false;
  for (long m = std::max(1L, guess - 100); m <= guess + 100 && !matched; m++)
    matched = limitstext(static_cast<std::int32_t>(m)) == o.out;
  EXPECT_TRUE(matched) << o.out;
}

TEST(Program, FailsClearlyWhenTheTableCannotBeAllocated) {
#ifdef KOVEL_SANITIZE
  // The sanitizer runtime cannot start under an address-space limit; its
  // allocator is told to refuse the table instead.
  const std::string command =
      "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=40 " + program;
#else
  const std::string command = "ulimit -v 40000; " + program;
#endif
  const Outcome o = runshell(command);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("cannot allocate the transposition table (66448552 bytes)"), std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("measuring"), std::string::npos) << "standard error is no terminal here";

  // On a terminal it first says that it measures and for how long.
  const Outcome tty = runshell("script -qfec '" + command + "' /dev/null");
  EXPECT_NE(tty.out.find("Benchmark_KOVEL: measuring this machine's speed; this takes about 20 to "
                         "50 seconds"),
            std::string::npos)
      << tty.out;
}

TEST(Program, FailsClearlyWhenTheOutputCannotBeWritten) {
  const struct {
    const char* redirect;
    const char* reason;
  } cases[] = {
      {">/dev/full", "No space left on device"},
      {">&-", "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect);
    const Outcome o = runshell(program + " " + c.redirect);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot write the time-limit table"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
  }
}

TEST(Program, FailsClearlyWhenTheClockCannotBeRead) {
  const Outcome o = runshell("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                             std::string(FAILCLOCK_LIBRARY) + " " + program);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("cannot read the user CPU time"), std::string::npos) << o.err;
}

}  // namespace
