// The seeded simulations too long for the fast tests, which hold the same
// words over fewer cases: the tables' false words over every pair of run
// counts compare.md speaks of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "kovel/report/comparison.h"
#include "kovel/report/figures.h"
#include "seededruns.h"

namespace {

// Tables of 300 machines as fast as the baseline carry a false faster or
// slower at most 5 in 100 times across the run counts from 6 to 60, the
// baseline's and the rows', the baseline longer or not: 8 counts on either
// side, spread over that range where the reference changes fastest (its
// fewest runs), 64 pairs, 100 seeded tables each at 1 % noise (the
// baseline's error shared by every row). Each pair is held to what 100
// tables can tell of a rate of 5 in 100 (10), and all together to 5 in
// 100: 101 of the 6,400 tables carry one (1.6 in 100), 6 of 100 at most
// for a pair; compare.md states what 400 tables of each of 256 pairs found.
TEST(Simulation, TablesOfEqualMachinesCarryFewFalseWordsForEveryRunCount) {
#ifdef KOVEL_SANITIZE
  GTEST_SKIP() << "minutes in the release build, beyond the time of a test under the sanitizers; the fast tests "
                  "run the same code under them";
#endif
  SeededRuns seeded(256);
  const int counts[] = {6, 7, 9, 12, 18, 24, 40, 60};
  int tables = 0, with_a_false_word = 0, worst = 0;
  for (const int base_runs : counts)
    for (const int row_runs : counts) {
      int here = 0;
      for (int t = 0; t < 100; t++) {
        std::vector<CompareRow> equal = {row_of(seeded.runs({}, 0.01, base_runs))};
        for (int i = 0; i < 300; i++) equal.push_back(row_of(seeded.runs({}, 0.01, row_runs)));
        set_baseline(equal, 0);
        here += std::any_of(equal.begin(), equal.end(),
                            [](const CompareRow& r) { return r.versus == Versus::Faster || r.versus == Versus::Slower; });
      }
      EXPECT_LE(here, 10) << "of 100 tables, baseline " << base_runs << " runs, rows " << row_runs;
      tables += 100, with_a_false_word += here, worst = std::max(worst, here);
    }
  EXPECT_LE(with_a_false_word, tables / 20) << "of " << tables;
  std::cout << with_a_false_word << " of " << tables << " tables carry a false word; at most " << worst
            << " of 100 for a pair of run counts\n";
}

}  // namespace
