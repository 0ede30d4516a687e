// Runs the built kovel tool as a user would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "limitcases.h"
#include "oracle.h"
#include "testutil.h"

namespace {

using nlohmann::json;

const std::string kovel = KOVEL_PROGRAM;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// A legal 42-stone game in which nobody made four.
std::string fullgame() {
  for (std::uint64_t seed = 1;; seed++) {
    oracle::Generator gen(seed);
    const std::string moves = gen.game(42);
    if (!moves.empty()) return moves;
  }
}

TEST(Kovel, SolvesTheKnownPositions) {
  const Outcome o = runshell(kovel + " solve 14142424 616161 13333111");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const auto got = lines(o.out);
  ASSERT_EQ(got.size(), 3u) << o.out;
  EXPECT_EQ(got[0], "14142424 loss calls=0 stores=0 msecs=1");
  EXPECT_EQ(got[1], "616161 win calls=0 stores=0 msecs=1");
  EXPECT_TRUE(got[2].starts_with("13333111 draw calls=169704432 stores=72936946 msecs=")) << got[2];
}

TEST(Kovel, SolvesPositionsBeyondWhatTheSearchCovers) {
  const std::string full = fullgame();
  // A full board without a line is a draw; a game whose last move made four
  // is lost for the player to move.
  const Outcome o = runshell(kovel + " solve --json", full + "\n1212121\n");
  EXPECT_EQ(o.status, 0) << o.err;
  const auto got = lines(o.out);
  ASSERT_EQ(got.size(), 2u) << o.out;
  const json a = json::parse(got[0]), b = json::parse(got[1]);
  EXPECT_EQ(a["moves"], full);
  EXPECT_EQ(a["result"], "draw");
  EXPECT_EQ(a["calls"], 0);
  EXPECT_EQ(b["moves"], "1212121");
  EXPECT_EQ(b["result"], "loss");
  EXPECT_EQ(b["stores"], 0);
  EXPECT_EQ(b["msecs"], 1);
}

TEST(Kovel, RejectsBadPositionsAndSolvesTheRest) {
  const std::string full = fullgame();
  const struct {
    std::string input, message;
  } cases[] = {
      {"12x4", "line 1: \"12x4\": invalid character 'x' at position 3"},
      {"1111111", "line 1: \"1111111\": move 7: column 1 is full"},
      {"12121213", "line 1: \"12121213\": move 8 (column 3) comes after the game was already won"},
      {full + "1", "more than 42 moves (43)"},
      {"0", "invalid character '0' at position 1"},
      {"4 4", "invalid character ' ' at position 2"},
      {"4\t4", "invalid character byte 0x09 at position 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The bad line comes first, a blank line and a good one after it.
    const Outcome o = runshell(kovel + " solve", c.input + "\n\n   616161  \n");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
  }
  const Outcome o = runshell(kovel + " solve 616161 9");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(contains(o.err, "argument 2: \"9\": invalid character '9'")) << o.err;
  EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
}

TEST(Kovel, LimitsMatchTheBenchmarkTable) {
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
}

TEST(Kovel, UsageErrorsExitWithTwo) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "a command is required"},
      {"limits", "--msecs is required"},
      {"limits --msecs abc", "abc"},
      {"limits --msecs 1.5", "1.5"},
      {"limits --msecs 0", "not in range"},
      {"limits --msecs 2147483648", "not in range"},
      {"calibrate --runs 0", "not in range"},
      {"solve --colour", "--colour"},
      {"frobnicate", "frobnicate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = runshell(kovel + " " + c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
  }
  for (const char* args : {"--help", "solve --help", "calibrate --help", "limits --help"}) {
    SCOPED_TRACE(args);
    const Outcome o = runshell(kovel + " " + args);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(contains(o.out, "Usage")) << o.out;
  }
  const Outcome v = runshell(kovel + " --version");
  EXPECT_EQ(v.status, 0);
  EXPECT_TRUE(v.out.starts_with("kovel ")) << v.out;
}

TEST(Kovel, CalibrateVerifiesTheWorkAndReportsTheMedian) {
  const Outcome o = runshell(kovel + " calibrate --runs 1 --json");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");  // no progress when standard error is not a terminal
  const json j = json::parse(o.out);
  ASSERT_EQ(j["runs"].size(), 1u);
  const int m = j["runs"][0];
  EXPECT_GE(m, 1);
  EXPECT_EQ(j["min"], m);
  EXPECT_EQ(j["median"], m);
  EXPECT_EQ(j["max"], m);
  EXPECT_DOUBLE_EQ(j["spread"].get<double>(), 1.0);
  EXPECT_NEAR(j["calls_per_second"].get<double>(), 169704432.0 * 1000 / m, 1.0);
  const json table = json::parse(runshell(kovel + " limits --json --msecs " + std::to_string(m)).out);
  EXPECT_EQ(j["limits"], table["limits"]);
}

}  // namespace
