#include <gtest/gtest.h>

#include <cstdint>

#include "table/table.h"
#include "testutil.h"

namespace {

class Table : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ensuretable());
  }
  void SetUp() override { emptyTT(); }
};

TEST_F(Table, AddressOfKnownPositions) {
  const struct {
    const char* moves;
    std::uint64_t code;
    std::uint32_t lock;
    std::int32_t index;
  } cases[] = {
      {"", 0x0000040810204081, 528416, 1873570},
      {"4", 0x0000040810404081, 528416, 3970722},
      {"17", 0x0000080810204083, 1052704, 1461314},
      {"71", 0x00000C0810204082, 1052704, 1461314},
      {"13333111", 0x0000040810268095, 528416, 2283190},
      {"123456712", 0x0000081820608286, 1060928, 3375595},
      {"765432176", 0x0000182820608182, 1060928, 3375595},
      {"1234567123", 0x00000C1030414305, 1581152, 6025797},
      {"7654321765", 0x000014305040C103, 2646176, 574155},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moves);
    playmoves(c.moves);
    EXPECT_EQ(positioncode(), c.code);
    hash();
    EXPECT_EQ(lock, c.lock);
    EXPECT_EQ(htindex, c.index);
  }
}

// Store sequence into one entry with locks A, B, C: which slot takes each
// store, the two words afterwards, and what probes of each lock return.
TEST_F(Table, StoreSequenceFollowsTheReplacementRule) {
  constexpr std::uint32_t A = 528416, B = 1052704, C = 2646176;
  // The empty board lives at index 1873570 with lock A; the other locks are
  // probed by writing their lock into the process-wide address directly.
  const std::int32_t idx = 1873570;
  const struct {
    std::uint32_t lock;
    int score, work;
    std::uint32_t word0, word1;
    int probeA, probeB, probeC;
  } steps[] = {
      {A, 3, 5, 0x14081020, 0x60000000, 3, 0, 0},
      {B, 4, 2, 0x14081020, 0x70101020, 3, 4, 0},
      {A, 5, 0, 0x00081020, 0xB0101020, 5, 4, 0},
      {C, 2, 0, 0x002860A0, 0x50101020, 0, 4, 2},
  };
  auto probe = [&](std::uint32_t l) {
    const TableEntry e = ht[idx];
    if (deep_lock(e) == l) return deep_score(e);
    if (recent_lock(e) == l) return recent_score(e);
    return static_cast<int>(SCORE_UNKNOWN);
  };
  std::uint64_t stores = 0;
  for (const auto& s : steps) {
    transtore(idx, s.lock, s.score, s.work);
    SCOPED_TRACE(++stores);
    EXPECT_EQ(posed, stores);
    EXPECT_EQ(ht[idx].word0, s.word0);
    EXPECT_EQ(ht[idx].word1, s.word1);
    EXPECT_EQ(probe(A), s.probeA);
    EXPECT_EQ(probe(B), s.probeB);
    EXPECT_EQ(probe(C), s.probeC);
  }
  // The real probe agrees for the empty board, whose lock is A.
  playmoves("");
  EXPECT_EQ(transpose(), SCORE_UNKNOWN);
  EXPECT_EQ(htindex, idx);
  EXPECT_EQ(posed, 4u);
}

TEST_F(Table, ProbeReadsTheDeepSlotFirst) {
  playmoves("13333111");
  hash();
  const std::int32_t idx = htindex;
  const std::uint32_t l = lock;
  // Both slots hold the position: the deep slot answers.
  ht[idx].word0 = l | (7u << DEEP_WORK_SHIFT);
  ht[idx].word1 = l | (4u << RECENT_SCORE_SHIFT) | (2u << DEEP_SCORE_SHIFT);
  EXPECT_EQ(transpose(), 2);
  // A deep score of 0 is returned as it is; the recent slot is not asked.
  ht[idx].word1 = l | (4u << RECENT_SCORE_SHIFT);
  EXPECT_EQ(transpose(), 0);
  // Once the deep slot holds another position the recent slot answers.
  ht[idx].word0 = (l + 1) | (7u << DEEP_WORK_SHIFT);
  EXPECT_EQ(transpose(), 4);
}

TEST_F(Table, ClearingEmptiesEveryEntryAndTheCounter) {
  for (std::uint32_t i = 0; i < TABLE_ENTRIES; i += 9973) transtore(static_cast<int>(i), 528416, 3, 1);
  transtore(TABLE_ENTRIES - 1, 528416, 3, 1);
  emptyTT();
  EXPECT_EQ(posed, 0u);
  for (std::uint32_t i = 0; i < TABLE_ENTRIES; i++) {
    if (ht[i].word0 != 0 || ht[i].word1 != 0) {
      ADD_FAILURE() << "entry " << i << " not empty";
      break;
    }
  }
  playmoves("13333111");
  EXPECT_EQ(transpose(), SCORE_UNKNOWN);
}

TEST_F(Table, StoreCounterCarriesPast32Bits) {
  posed = 0xffffffffu;
  transtore(0, 528416, 3, 0);
  EXPECT_EQ(posed, 0x100000000u);
}

}  // namespace
