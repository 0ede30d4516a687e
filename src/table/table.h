// Transposition table: the position code, its table address (index and
// lock), and the table of two-slot entries with its replacement rule.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "table/score.h"

// The row-0 cell of every column.
inline constexpr Bitboard BOTTOM_ROW_MASK = 0x0000040810204081ULL;
// With fewer stones than this a position and its mirror share one key.
inline constexpr int MIRROR_PLY_LIMIT = 10;
inline constexpr int LOCK_SHIFT = 23;
inline constexpr int LOCK_BITS = 26;
inline constexpr std::uint32_t LOCK_MASK = (std::uint32_t{1} << LOCK_BITS) - 1;
// Entries of the table, a prime; the index is the table key modulo this.
inline constexpr std::uint32_t TABLE_ENTRIES = 8306069;

// One table entry: two little-endian 32-bit words holding a deep slot, which
// keeps the result that cost more work, and a recent slot, which takes what
// the deep slot refuses.
//
//   word0: bits  0..25 deep_lock    bits 26..31 deep_work
//   word1: bits  0..25 recent_lock  bits 26..28 recent_score
//                                   bits 29..31 deep_score
//
// All zero is an empty entry; no lock is 0, so it matches no position.
struct TableEntry {
  std::uint32_t word0;
  std::uint32_t word1;
};
static_assert(sizeof(TableEntry) == 8);

inline constexpr int DEEP_WORK_SHIFT = 26;
inline constexpr int RECENT_SCORE_SHIFT = 26;
inline constexpr int DEEP_SCORE_SHIFT = 29;
inline constexpr std::uint32_t SCORE_FIELD = 7;
inline constexpr std::uint32_t WORK_FIELD = 63;

inline std::uint32_t deep_lock(TableEntry e) { return e.word0 & LOCK_MASK; }
inline int deep_work(TableEntry e) { return static_cast<int>(e.word0 >> DEEP_WORK_SHIFT); }
inline int deep_score(TableEntry e) { return static_cast<int>(e.word1 >> DEEP_SCORE_SHIFT); }
inline std::uint32_t recent_lock(TableEntry e) { return e.word1 & LOCK_MASK; }
inline int recent_score(TableEntry e) {
  return static_cast<int>((e.word1 >> RECENT_SCORE_SHIFT) & SCORE_FIELD);
}

extern TableEntry* ht;          // TABLE_ENTRIES entries, set once by trans_init
extern std::uint64_t posed;     // stores since the table was last cleared
extern std::int32_t htindex;    // index of the position addressed last
extern std::uint32_t lock;      // lock of the position addressed last

// Obtains the zero-filled table and sets ht. Returns false, leaving ht null,
// when the memory cannot be had.
bool trans_init();

// Empties every entry and sets posed to 0.
void emptyTT();

// The 64-bit code of the current position: in each column's 7-bit group a
// marker bit at the lowest empty cell and, below it, 1 for each stone of the
// player to move. Adding the bottom-row bit to the occupied cells carries
// through each column's run of stones and leaves the marker.
inline std::uint64_t positioncode() {
  return color[0] + color[1] + BOTTOM_ROW_MASK + color[nplies & 1];
}

// Table key of the current position, folded onto its mirror image while few
// stones are on the board, split into lock (high bits) and index (remainder
// of the whole key).
inline void hash() {
  std::uint64_t key = positioncode();
  if (nplies < MIRROR_PLY_LIMIT) {
    // Reverse the order of the seven column groups.
    std::uint64_t mirrored = 0;
    std::uint64_t x = key;
    do {
      mirrored = (mirrored << COLUMN_BITS) | (x & 127);
      x >>= COLUMN_BITS;
    } while (x != 0);
    if (mirrored <= key) key = mirrored;
  }
  lock = static_cast<std::uint32_t>(key >> LOCK_SHIFT);
  htindex = static_cast<std::int32_t>(key % TABLE_ENTRIES);
}

// Addresses the current position (leaving htindex and lock) and returns the
// score stored for it, deep slot first, or SCORE_UNKNOWN.
inline int transpose() {
  hash();
  const TableEntry e = ht[htindex];
  if (deep_lock(e) == lock) return deep_score(e);
  if (recent_lock(e) == lock) return recent_score(e);
  return SCORE_UNKNOWN;
}

// Stores a result. The deep slot takes it when it already holds this
// position or when the new result cost at least as much work; otherwise the
// recent slot does. A displaced result is lost.
inline void transtore(int index, std::uint32_t lck, int score, int work) {
  posed++;
  TableEntry& e = ht[index];
  if (deep_lock(e) == lck || work >= deep_work(e)) {
    e.word0 = (lck & LOCK_MASK) | ((static_cast<std::uint32_t>(work) & WORK_FIELD) << DEEP_WORK_SHIFT);
    e.word1 = (e.word1 & ~(SCORE_FIELD << DEEP_SCORE_SHIFT)) |
              ((static_cast<std::uint32_t>(score) & SCORE_FIELD) << DEEP_SCORE_SHIFT);
  } else {
    e.word1 = (e.word1 & (SCORE_FIELD << DEEP_SCORE_SHIFT)) | (lck & LOCK_MASK) |
              ((static_cast<std::uint32_t>(score) & SCORE_FIELD) << RECENT_SCORE_SHIFT);
  }
}
