// An independent, deliberately plain model of the game for checking the
// engine: a grid of cells, a line test that walks the cells, a negamax with
// no table and no move ordering, and a deterministic generator of legal
// positions in which nobody has won yet.
#pragma once

#include <cstdint>
#include <string>

namespace oracle {

constexpr int W = 7, H = 6;

struct Grid {
  int cell[W][H];  // -1 empty, else the player
  int h[W];
  int n = 0;
  Grid() {
    for (auto& col : cell)
      for (int& x : col) x = -1;
    for (int& x : h) x = 0;
  }
  int side() const { return n & 1; }
};

// Whether player p would hold four in a line through (c, r) if (c, r) were
// p's (whatever it holds now).
inline bool linethrough(const Grid& g, int c, int r, int p) {
  const int dirs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  for (const auto& d : dirs) {
    int count = 1;
    for (int s = -1; s <= 1; s += 2)
      for (int k = 1; k < 4; k++) {
        const int cc = c + s * k * d[0], rr = r + s * k * d[1];
        if (cc < 0 || cc >= W || rr < 0 || rr >= H || g.cell[cc][rr] != p) break;
        count++;
      }
    if (count >= 4) return true;
  }
  return false;
}

// Whether dropping a stone of player p into column c completes a line.
inline bool winsat(const Grid& g, int c, int p) { return g.h[c] < H && linethrough(g, c, g.h[c], p); }

inline void play(Grid& g, int c) { g.cell[c][g.h[c]++] = g.side(), g.n++; }
inline void undo(Grid& g, int c) { g.cell[c][--g.h[c]] = -1, g.n--; }

// +1 win, 0 draw, -1 loss for the player to move, who must not be facing a
// finished game.
inline int negamax(Grid& g, int alpha, int beta) {
  if (g.n == W * H) return 0;
  for (int c = 0; c < W; c++)
    if (winsat(g, c, g.side())) return 1;
  int best = -1;
  for (int c = 0; c < W; c++) {
    if (g.h[c] == H) continue;
    play(g, c);
    const int v = -negamax(g, -beta, -alpha);
    undo(g, c);
    if (v > best) best = v;
    if (best > alpha) alpha = best;
    if (alpha >= beta) break;
  }
  return best;
}

// Deterministic random games with `stones` stones in which no move made four
// in a row. Returns the moves as column digits, or "" when a game got stuck.
struct Generator {
  std::uint64_t state;
  explicit Generator(std::uint64_t seed) : state(seed) {}
  unsigned next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  }
  std::string game(int stones, Grid* out = nullptr) {
    Grid g;
    std::string moves;
    while (g.n < stones) {
      int options[W], k = 0;
      for (int c = 0; c < W; c++)
        if (g.h[c] < H && !winsat(g, c, g.side())) options[k++] = c;
      if (k == 0) return "";
      const int c = options[next() % k];
      play(g, c);
      moves += static_cast<char>('1' + c);
    }
    if (out != nullptr) *out = g;
    return moves;
  }
};

}  // namespace oracle
