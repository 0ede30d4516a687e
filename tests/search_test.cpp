#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "search/history.h"
#include "search/search.h"
#include "table/table.h"
#include "oracle.h"
#include "testutil.h"

namespace {

class Search : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ensuretable());
  }
  void SetUp() override {
    emptyTT();
    inithistory();
    abcalls = 0;
  }
};

bool tableempty() {
  for (std::uint32_t i = 0; i < TABLE_ENTRIES; i++)
    if (ht[i].word0 != 0 || ht[i].word1 != 0) return false;
  return true;
}

TEST(History, StartsFromTheLinesThroughEachCell) {
  // Every entry dirty: the live ones must be restored, the sentinels left.
  constexpr int dirty = 0x5a5a5a5a;
  std::memset(history, 0x5a, sizeof history);
  inithistory();
  inithistory();
  const int expected[BOARD_HEIGHT][BOARD_WIDTH] = {
      {3, 4, 5, 7, 5, 4, 3}, {4, 6, 8, 10, 8, 6, 4}, {5, 8, 11, 13, 11, 8, 5},
      {5, 8, 11, 13, 11, 8, 5}, {4, 6, 8, 10, 8, 6, 4}, {3, 4, 5, 7, 5, 4, 3}};
  for (int p = 0; p < 2; p++) {
    int sum = 0;
    for (int c = 0; c < BOARD_WIDTH; c++) {
      for (int r = 0; r < BOARD_HEIGHT; r++) {
        EXPECT_EQ(history[p][c * COLUMN_BITS + r], expected[r][c]) << p << " " << c << " " << r;
        sum += history[p][c * COLUMN_BITS + r];
      }
      EXPECT_EQ(history[p][c * COLUMN_BITS + 6], dirty);
      history[p][c * COLUMN_BITS + 6] = 0;
    }
    EXPECT_EQ(sum, 276);
  }
  EXPECT_EQ(min(2, 5), 2);
  EXPECT_EQ(max(2, 5), 5);
  EXPECT_EQ(min(4, 4), 4);
  EXPECT_EQ(max(4, 4), 4);
}

TEST(Clock, MillisecondArithmetic) {
  EXPECT_EQ(usermillis(2345678), 2345);
  EXPECT_EQ(usermillis(5001999), 5001);
  EXPECT_EQ(usermillis(999), 0);
  EXPECT_EQ(usermillis(1000), 1);
  // A reading keeps its low 32 bits of milliseconds.
  EXPECT_EQ(usermillis(std::int64_t{0x80000001} * 1000 + 5), static_cast<std::int32_t>(0x80000001u));
  EXPECT_EQ(elapsedmsecs(2345, 5001), 2657);
  EXPECT_EQ(elapsedmsecs(7, 7), 1);
  EXPECT_EQ(elapsedmsecs(0, 1), 2);
  // Readings keep their low 32 bits; the difference survives a wrap.
  EXPECT_EQ(elapsedmsecs(0x7fffffff, static_cast<std::int32_t>(0x80000001u)), 3);
  EXPECT_GE(millisecs(), 0);
  EXPECT_EQ(clockerror, 0);
}

TEST_F(Search, SolveDecidesFinishedPositionsWithoutSearching) {
  const struct {
    const char* moves;
    int result;
  } cases[] = {
      {"14142424", SCORE_LOSS},  // player 1 has just made four in column 4
      {"616161", SCORE_WIN},     // player 0 completes column 6
      // Both: the player who moved last has four, and the player to move
      // could make four too. The loss comes first.
      {"1212121", SCORE_LOSS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moves);
    playmoves(c.moves);
    std::memset(history, 0, sizeof history);
    msecs = 99;
    EXPECT_EQ(solve(), c.result);
    EXPECT_EQ(msecs, 1);
    EXPECT_EQ(abcalls, 0u);
    EXPECT_EQ(history[0][0], 0);  // not filled
    EXPECT_EQ(posed, 0u);
  }
}

// A full column whose top three stones belong to the player to move: a stone
// in its sentinel would complete a "line", yet it is no move at all.
TEST_F(Search, FullColumnIsNotAnImmediateWin) {
  oracle::Generator gen(77);
  int found = 0;
  for (int tries = 0; tries < 200000 && found < 5; tries++) {
    oracle::Grid g;
    const std::string moves = gen.game(34 + tries % 5, &g);
    if (moves.empty()) continue;
    bool immediate = false, sentinelline = false;
    for (int c = 0; c < oracle::W; c++) {
      immediate |= oracle::winsat(g, c, g.side());
      sentinelline |= g.h[c] == oracle::H && g.cell[c][3] == g.side() && g.cell[c][4] == g.side() &&
                      g.cell[c][5] == g.side();
    }
    if (immediate || !sentinelline) continue;
    SCOPED_TRACE(moves);
    found++;
    playmoves(moves);
    emptyTT();
    abcalls = 0;
    EXPECT_EQ(solve(), SCORE_DRAW + 2 * oracle::negamax(g, -1, 1));
    EXPECT_GT(abcalls, 0u);
  }
  EXPECT_EQ(found, 5);
}

TEST_F(Search, ProbedScoresDecideOrNarrowWithoutStoring) {
  playmoves("13333111");
  hash();
  const std::int32_t idx = htindex;
  const std::uint32_t l = lock;
  const struct {
    int stored, alpha, beta, result;
  } cases[] = {
      {SCORE_DRAW_OR_LOSS, 3, 5, 2}, {SCORE_DRAW_OR_WIN, 1, 3, 4}, {SCORE_LOSS, 1, 5, 1},
      {SCORE_DRAW, 1, 5, 3},         {SCORE_WIN, 1, 5, 5},         {SCORE_WIN, 3, 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " (" << c.alpha << "," << c.beta << ")");
    emptyTT();
    transtore(idx, l, c.stored, 0);
    posed = 0;
    abcalls = 0;
    EXPECT_EQ(ab(c.alpha, c.beta), c.result);
    EXPECT_EQ(abcalls, 1u);
    EXPECT_EQ(posed, 0u);
  }
}

// Late positions from the generator where the player to move cannot win at
// once, so that ab may be called on them directly.
std::vector<std::string> searchable(int stones, int count) {
  std::vector<std::string> out;
  oracle::Generator gen(0x5eed + stones);
  for (int tries = 0; tries < 100000 && static_cast<int>(out.size()) < count; tries++) {
    oracle::Grid g;
    const std::string moves = gen.game(stones, &g);
    if (moves.empty()) continue;
    bool immediate = false;
    for (int c = 0; c < oracle::W; c++) immediate |= oracle::winsat(g, c, g.side());
    if (!immediate) out.push_back(moves);
  }
  return out;
}

TEST_F(Search, NearlyFullBoardsMakeNoMove) {
  for (const int stones : {40, 41}) {
    for (const std::string& moves : searchable(stones, 40)) {
      SCOPED_TRACE(moves);
      oracle::Grid g;
      for (const char ch : moves) oracle::play(g, ch - '1');
      const int exact = oracle::negamax(g, -1, 1);
      playmoves(moves);
      const Bitboard c0 = color[0], c1 = color[1];
      abcalls = 0;
      const int r = ab(SCORE_LOSS, SCORE_WIN);
      EXPECT_EQ(r, SCORE_DRAW + 2 * exact);
      if (stones == 41) {
        EXPECT_EQ(r, SCORE_DRAW);
      }
      EXPECT_EQ(abcalls, 1u);
      EXPECT_EQ(posed, 0u);
      EXPECT_EQ(color[0], c0);
      EXPECT_EQ(color[1], c1);
    }
  }
  EXPECT_TRUE(tableempty());
}

// A node facing exactly one threat plays the block without probing, storing
// or ordering: its search is its child's search plus the one call.
TEST_F(Search, ForcedBlockBypassesTableAndHistory) {
  int checked = 0;
  for (const std::string& moves : searchable(30, 400)) {
    oracle::Grid g;
    for (const char ch : moves) oracle::play(g, ch - '1');
    const int opp = g.side() ^ 1;
    int threats = 0, col = -1;
    for (int c = 0; c < oracle::W; c++)
      if (oracle::winsat(g, c, opp)) threats++, col = c;
    if (threats != 1 || (g.h[col] + 1 < oracle::H && oracle::linethrough(g, col, g.h[col] + 1, opp)))
      continue;
    SCOPED_TRACE(moves);
    const int windows[][2] = {{1, 5}, {3, 5}, {1, 3}};
    for (const auto& w : windows) {
      emptyTT();
      inithistory();
      abcalls = 0;
      playmoves(moves);
      const int forced = ab(w[0], w[1]);
      const std::uint64_t forcedcalls = abcalls, forcedstores = posed;
      int forcedhistory[2][HISTORY_CELLS];
      std::memcpy(forcedhistory, history, sizeof history);

      emptyTT();
      inithistory();
      abcalls = 0;
      playmoves(moves + static_cast<char>('1' + col));
      const int child = ab(SCORE_FLIP - w[1], SCORE_FLIP - w[0]);
      EXPECT_EQ(forced, SCORE_FLIP - child);
      EXPECT_EQ(forcedcalls, abcalls + 1);
      EXPECT_EQ(forcedstores, posed);
      EXPECT_EQ(std::memcmp(forcedhistory, history, sizeof history), 0);
    }
    if (++checked == 10) break;
  }
  EXPECT_EQ(checked, 10);
}

// The opponent holds threats in two neighbouring columns: the node must
// find the second one right after the first, or it plays a block that
// cannot hold.
TEST_F(Search, ThreatsInNeighbouringColumnsLose) {
  for (const char* moves : {"142651673552352654367", "5365616543155"}) {
    SCOPED_TRACE(moves);
    oracle::Grid g;
    for (const char* p = moves; *p != '\0'; p++) oracle::play(g, *p - '1');
    playmoves(moves);
    abcalls = 0;
    EXPECT_EQ(solve(), SCORE_LOSS);
    EXPECT_EQ(oracle::negamax(g, -1, 1), -1);
    EXPECT_EQ(abcalls, 1u);
    EXPECT_EQ(posed, 0u);
  }
}

// The exact work of searches that take a fraction of a second. The counts
// come from this engine, whose benchmark counts are checked to the last
// digit; they pin the rules that change the work but not the answer (the
// history weights, the bound of a draw at a cut-off, opposite bounds
// meeting, the work figure of a store), so that a change to any of them
// fails here in seconds instead of only in the full benchmark search.
TEST_F(Search, SmallSearchesDoExactlyTheKnownWork) {
  const struct {
    const char* moves;
    int result;
    std::uint64_t calls, stores;
  } cases[] = {
      {"43151171331333", SCORE_DRAW, 236423, 100246},
      {"1135511276132361", SCORE_DRAW, 352075, 139261},
      {"754512233352652126", SCORE_DRAW, 120222, 53866},
      {"323424447466", SCORE_WIN, 463222, 193519},
      {"637547245374", SCORE_LOSS, 264602, 122829},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moves);
    playmoves(c.moves);
    emptyTT();
    abcalls = 0;
    EXPECT_EQ(solve(), c.result);
    EXPECT_EQ(abcalls, c.calls);
    EXPECT_EQ(posed, c.stores);
  }
}

// solve agrees with a plain negamax on positions late in the game, the
// finished and nearly full ones included.
TEST_F(Search, SolveAgreesWithPlainNegamax) {
  oracle::Generator gen(2026);
  int solved = 0, byresult[3] = {0, 0, 0};
  while (solved < 300) {
    oracle::Grid g;
    const std::string moves = gen.game(30 + solved % 12, &g);
    if (moves.empty()) continue;
    SCOPED_TRACE(moves);
    const int exact = oracle::negamax(g, -1, 1);
    playmoves(moves);
    const Bitboard c0 = color[0], c1 = color[1];
    emptyTT();
    EXPECT_EQ(solve(), SCORE_DRAW + 2 * exact);
    EXPECT_EQ(color[0], c0);
    EXPECT_EQ(color[1], c1);
    EXPECT_EQ(nplies, static_cast<int>(moves.size()));
    byresult[exact + 1]++;
    solved++;
  }
  // The sample exercises every outcome.
  for (const int n : byresult) EXPECT_GT(n, 10);
}

}  // namespace
