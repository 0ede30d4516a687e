// The one position of the game: both players' stones as bitboards, the fill
// level of each column, the columns played so far and the number of stones.
//
// Cell layout: column c (0..6), row r (0..5 from the bottom) is bit 7*c + r.
// Bit 7*c + 6 of every column is a sentinel that never holds a stone; it
// keeps the shift-based line tests from joining one column's top to the next
// column's bottom. Bits 49..63 are always 0.
#pragma once

#include <cstdint>

using Bitboard = std::uint64_t;

inline constexpr int BOARD_WIDTH = 7;
inline constexpr int BOARD_HEIGHT = 6;
inline constexpr int BOARD_CELLS = BOARD_WIDTH * BOARD_HEIGHT;  // 42
inline constexpr int COLUMN_BITS = BOARD_HEIGHT + 1;            // 7

// The sentinel cell of every column.
inline constexpr Bitboard TOP_ROW_MASK = 0x0001020408102040ULL;

// color[p]: cells holding player p's stones (player 0 moves first).
// height[c]: bit index of the lowest empty cell of column c, 7*c .. 7*c+6.
// moves[i]: column played at ply i, valid below nplies.
// nplies: stones on the board; the player to move is nplies & 1.
extern Bitboard color[2];
extern std::int8_t height[BOARD_WIDTH];
extern int moves[BOARD_CELLS];
extern int nplies;

// Empties the position. Leaves moves[] as it is.
void reset();

// Writes the moves played so far as column digits 1..7, no separator, no
// line end.
void printMoves();

// Drops a stone of the player to move into column n. The caller makes sure
// the column is not full.
inline void makemove(int n) {
  const int h = height[n]++;
  color[nplies & 1] ^= Bitboard{1} << h;
  moves[nplies++] = n;
}

// Takes back the last stone. The caller makes sure there is one.
inline void backmove() {
  const int n = moves[--nplies];
  color[nplies & 1] ^= Bitboard{1} << --height[n];
}

// 1 when b has no stone in a sentinel cell. On a player's bitboard with one
// cell added this tells whether the added cell is on the board.
inline int islegal(Bitboard b) { return (b & TOP_ROW_MASK) == 0; }

// 1 when column col can still take a stone.
inline int isplayable(int col) {
  return islegal(color[nplies & 1] | (Bitboard{1} << height[col]));
}

// Non-zero when b holds four cells in a line. Each direction is two
// shift-and steps: pairs at distance s, then pairs of pairs at distance 2s.
// Shifts: 1 vertical, 7 horizontal, 8 rising diagonal, 6 falling diagonal.
// Each set bit of the result is the lowest-index cell of one line.
inline Bitboard haswon(Bitboard b) {
  const Bitboard diag1 = b & (b >> BOARD_HEIGHT);
  const Bitboard hori = b & (b >> COLUMN_BITS);
  const Bitboard diag2 = b & (b >> (BOARD_HEIGHT + 2));
  const Bitboard vert = b & (b >> 1);
  return (diag1 & (diag1 >> 2 * BOARD_HEIGHT)) | (hori & (hori >> 2 * COLUMN_BITS)) |
         (diag2 & (diag2 >> 2 * (BOARD_HEIGHT + 2))) | (vert & (vert >> 2));
}

// 1 when b is legal and holds a line; lines through a sentinel cell are
// ruled out by testing legality first.
inline int islegalhaswon(Bitboard b) { return islegal(b) && haswon(b) != 0; }
