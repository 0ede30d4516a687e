// kovel limits: the time-limit table for a measured value, as text and as
// JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "limitcases.h"

#include "kovelrun.h"
#include "testutil.h"

namespace {

using nlohmann::json;
using namespace kovelrun;

TEST(Limits, TheTableAsTextAndJson) {
  for (const LimitCase& c : LIMIT_CASES) {
    SCOPED_TRACE(c.msecs);
    const Outcome text = runshell(kovel + " limits --msecs " + std::to_string(c.msecs));
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, expectedlimits(c));

    const Outcome js = runshell(kovel + " limits --json --msecs " + std::to_string(c.msecs));
    EXPECT_EQ(js.status, 0);
    const json j = json::parse(js.out);
    EXPECT_EQ(j["msecs"], c.msecs);
    ASSERT_EQ(j["limits"].size(), 7u);
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(j["limits"][i]["nurses"], LIMIT_NURSES[i]);
      EXPECT_DOUBLE_EQ(j["limits"][i]["seconds"].get<double>(), std::stod(c.seconds[i]));
    }
  }
  // The largest time a run can measure (one more is a usage error, in the
  // command line's tests).
  EXPECT_EQ(runshell(kovel + " limits --msecs 2147483647").status, 0);
}

}  // namespace
