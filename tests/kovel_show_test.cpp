// kovel show: one report whole and in words, outside text escaped, an
// edited report named as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "kovelrun.h"
#include "testutil.h"

namespace {

using namespace kovelrun;
using json = nlohmann::json;

TEST(Show, EverySectionOfAReport) {
  const Outcome o = runshell("COLUMNS=80 " + kovel + " show " + fixture("node-b.json"));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  for (const char* part :
       {"  label                   \"node-b\"\n", "  CPU model               Intel(R) Xeon(R) Gold 6338",
        "\nMachine\n", "\nBuild\n", "  flags                   -O3 -DNDEBUG\n",
        "\nRuns (each in a fresh process)\n", "    2     10,450     10,453                12          0\n",
        "  min 10,450 ms, median 10,500 ms, max 10,520 ms",
        "search calls per second at the median\n", "Verdict: 1 warning\n  huge-pages-always\n    ",
        "What the doubts come from:\n  Transparent huge pages are forced on (huge-pages-always): set them to madvise\n"
        "  and calibrate again.\n",
        "Time limits, from the median of 10,500 ms\n", "30 nurses ---> 26.46 seconds\n",
        "seconds\nThe median is known to \u00b10.5 % (95 % interval 10,450\u201310,520 ms, for runs that\n"
        "vary independently);",
        "120 nurses:\n204.09\u2013205.46 s.\n"})
    EXPECT_TRUE(contains(o.out, part)) << part << "\nin:\n" << o.out;
  // Columns, not bytes: each character but UTF-8's continuation bytes.
  for (const std::string& line : lines(o.out))
    EXPECT_LE(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xc0) != 0x80; }), 80) << line;
  EXPECT_TRUE(contains(runshell(kovel + " show " + fixture("node-a.json")).out,
                       "Verdict: stable: no warning\n"));
}

// A run's conditions and the latency's load in words: shares as percentages.
TEST_F(TempDir, ShowGivesARunsConditions) {
  json r = json::parse(slurp(fixture("node-a.json")));
  r["runs"][0]["others_busy"] = 0.05;
  r["runs"][0]["cpus"] = {2};
  r["machine"]["memory_latency"] = {{"cache_ns", 2.0},       {"table_ns", 180.0},       {"main_ns", 240.0},
                                    {"cache_bytes", 16384}, {"table_bytes", 66448552}, {"main_bytes", 265794208},
                                    {"others_busy", 0.5}};
  const std::string file = dir + "/conditions.json";
  std::ofstream(file) << r.dump();
  const Outcome o = runshell(kovel + " show " + file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(contains(o.out, "  run 1:  seen on CPU 2, 2450 MHz, other CPUs 5 % busy, ")) << o.out;
  EXPECT_TRUE(contains(o.out, "other CPUs 50 % busy: too busy to judge the cache by\n")) << o.out;
  // Each run's probes before and after its search and their ranges; node-a
  // is stable, so no cause of its spread is sought.
  const Outcome wide = runshell("COLUMNS=250 " + kovel + " show " + file);
  EXPECT_TRUE(contains(wide.out, "memory 180.0 \u2192 180.5 ns, clock 1.200 \u2192 1.201 ns, the search waited for "
                                 "its CPU 0 ms, other tasks waited for memory 0 ms\n"))
      << wide.out;
  EXPECT_TRUE(contains(wide.out, "  probes  memory 180.0\u2013182.5 ns, clock 1.200\u20131.201 ns, CPU waits 0\u20130 ms, "
                                 "memory waits 0\u20130 ms\n\n"))
      << wide.out;
  EXPECT_FALSE(contains(wide.out, "the spread follows")) << wide.out;
  // twin-4's runs are wide apart and follow its memory: what the spread
  // follows is said.
  const Outcome twin = runshell("COLUMNS=200 " + kovel + " show " + fixture("twin-4.json"));
  EXPECT_TRUE(contains(twin.out, "  the spread follows the memory (rank correlation 1.00 over 6 runs)\n")) << twin.out;
}

// On a narrow terminal a row's name stays whole, and its value goes on
// the next line under the row's indentation.
TEST(Show, ANarrowTerminalKeepsEachRowsName) {
  const Outcome o = runshell("COLUMNS=20 " + kovel + " show " + fixture("node-a.json"));
  EXPECT_EQ(o.status, 0) << o.err;
  for (const char* part : {"\n  transparent huge pages\n  madvise\n", "\n  CPU model\n  AMD EPYC 7763\n"})
    EXPECT_TRUE(contains(o.out, part)) << part << " in\n" << o.out;
}

TEST(Show, OutsideTextIsEscapedAndAnEditIsNamed) {
  const Outcome hostile = runshell(kovel + " show " + fixture("laptop.json"));
  EXPECT_EQ(hostile.status, 0) << hostile.err;
  EXPECT_TRUE(contains(hostile.out, "Apple M2 \\x1b[31m")) << hostile.out;
  EXPECT_FALSE(contains(hostile.out, "\x1b")) << hostile.out;

  // A report whose stated warnings leave out what its data show: each
  // warning in kovel's words all the same, the edit named, status 1.
  const Outcome edited = runshell(kovel + " show " + fixture("edited-warnings.json"));
  EXPECT_EQ(edited.status, 1);
  EXPECT_TRUE(contains(edited.err, "leaves out warnings")) << edited.err;
  EXPECT_TRUE(contains(edited.out, "Verdict by the rules of its format (version 1): 3 warnings\n  unstable-runs\n"))
      << edited.out;
  EXPECT_TRUE(contains(edited.out, "  edited\n    the report leaves out unstable-runs")) << edited.out;
  // Its format is older: what today's rules add, and the checks it cannot
  // answer, apart from its own verdict.
  EXPECT_TRUE(contains(edited.out, "Judged by today's rules: also 2 warnings\n  imprecise\n")) << edited.out;
  EXPECT_TRUE(contains(edited.out, "Not known: background-load, shared-core,")) << edited.out;
}

TEST_F(TempDir, ShowStatesAWarningItsDataDoNotImply) {
  json r = json::parse(slurp(fixture("node-a.json")));
  r["warnings"] = json::array({{{"code", "made-up"}, {"message", "said \x1b[2J so"}}});
  const std::string file = dir + "/stated.json";
  std::ofstream(file) << r.dump();
  const Outcome o = runshell(kovel + " show " + file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(contains(o.out, "  made-up (stated by the report; its own data do not show it)\n"
                              "    said \\x1b[2J so\n"))
      << o.out;
}

TEST_F(TempDir, ShowRefusesWhatIsNotAReport) {
  const std::string notes = dir + "/notes.txt";
  std::ofstream(notes) << "hello";
  for (const std::string& file : {notes, dir + "/missing.json", fixture("broken-median.json")}) {
    SCOPED_TRACE(file);
    const Outcome o = runshell(kovel + " show " + file);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    expect_safe_messages(o.err);
  }
}

}  // namespace
