#include "search/search.h"

#include <cerrno>

#include "board/board.h"
#include "platform/cpuclock.h"
#include "search/history.h"
#include "table/table.h"

std::int32_t msecs;
std::uint64_t abcalls;
int clockerror;

std::int64_t millisecs() {
  std::int64_t micros = 0;
  int error = 0;
  if (!platform::user_cpu_time(micros, error)) {
    clockerror = error != 0 ? error : EINVAL;
    return 0;
  }
  return usermillis(micros);
}

int root_decision() {
  const int side = nplies & 1;
  if (haswon(color[side ^ 1])) return SCORE_LOSS;
  for (int c = 0; c < BOARD_WIDTH; c++) {
    const Bitboard b = color[side] | (Bitboard{1} << height[c]);
    if (islegal(b) && haswon(b)) return SCORE_WIN;
  }
  return SCORE_UNKNOWN;
}

int solve() {
  msecs = 1;
  if (const int decided = root_decision(); decided != SCORE_UNKNOWN) return decided;
  inithistory();
  const std::int64_t start = millisecs();
  const int result = ab(SCORE_LOSS, SCORE_WIN);
  msecs = elapsedmsecs(start, millisecs());
  return result;
}

// Plays column c, searches the reply with the flipped window, takes the move
// back and returns the move's worth for the player who made it.
static inline int playonly(int c, int alpha, int beta) {
  makemove(c);
  const int v = ab(SCORE_FLIP - beta, SCORE_FLIP - alpha);
  backmove();
  return SCORE_FLIP - v;
}

int ab(int alpha, int beta) {
  abcalls++;
  const int n = nplies;
  // Step 1. One empty cell left: the player to move has no immediate win
  // (the caller's scan made sure), so filling it draws.
  if (n == BOARD_CELLS - 1) return SCORE_DRAW;

  const int side = n & 1;
  const Bitboard other = color[side ^ 1];

  // Step 2. Threat scan: the opponent's immediate wins decide the node or
  // force the block; columns whose cell above would let the opponent win are
  // never candidates.
  int av[BOARD_WIDTH];
  int nav = 0;
  for (int c = 0; c < BOARD_WIDTH; c++) {
    const Bitboard landing = other | (Bitboard{1} << height[c]);
    if (!islegal(landing)) continue;  // full column
    const int unsafe = islegalhaswon(other | (Bitboard{2} << height[c]));
    if (haswon(landing)) {
      if (unsafe) return SCORE_LOSS;
      for (int d = c + 1; d < BOARD_WIDTH; d++) {
        const Bitboard b = other | (Bitboard{1} << height[d]);
        if (islegal(b) && haswon(b)) return SCORE_LOSS;
      }
      if (n == BOARD_CELLS - 2) return SCORE_DRAW;
      return playonly(c, alpha, beta);
    }
    if (!unsafe) av[nav++] = c;
  }

  // Step 3. No safe move loses; 40 stones leave no move that matters; a
  // single candidate is played without the table.
  if (nav == 0) return SCORE_LOSS;
  if (n == BOARD_CELLS - 2) return SCORE_DRAW;
  if (nav == 1) return playonly(av[0], alpha, beta);

  // Step 4. Table probe: an exact score decides, a bound narrows the window.
  const int ttscore = transpose();
  const std::int32_t index = htindex;
  const std::uint32_t lck = lock;
  if (ttscore != SCORE_UNKNOWN) {
    if (ttscore == SCORE_DRAW_OR_LOSS) {
      if (alpha >= SCORE_DRAW) return ttscore;
      beta = SCORE_DRAW;
    } else if (ttscore == SCORE_DRAW_OR_WIN) {
      if (beta <= SCORE_DRAW) return ttscore;
      alpha = SCORE_DRAW;
    } else {
      return ttscore;
    }
  }

  // Step 5. Move loop, best history weight first, ties to the lower column.
  const std::uint64_t poscnt = posed;
  int* const hist = history[side];
  int best = SCORE_LOSS;
  for (int i = 0; i < nav; i++) {
    int sel = i;
    int weight = hist[height[av[i]]];
    for (int j = i + 1; j < nav; j++) {
      const int w = hist[height[av[j]]];
      if (w > weight) {
        weight = w;
        sel = j;
      }
    }
    const int c = av[sel];
    for (int j = sel; j > i; j--) av[j] = av[j - 1];
    av[i] = c;

    int v = playonly(c, alpha, beta);
    if (v > best) {
      if (v > alpha) {
        if (v >= beta) {
          // A draw that cuts off with moves left untried is only a bound.
          if (v == SCORE_DRAW && i < nav - 1) v = SCORE_DRAW_OR_WIN;
          best = v;
          if (i > 0) {
            for (int j = 0; j < i; j++) hist[height[av[j]]]--;
            hist[height[c]] += i;
          }
          break;
        }
        alpha = v;
      }
      best = v;
    }
  }

  // Step 6. Opposite bounds from the table and the search meet at a draw.
  if (best == SCORE_FLIP - ttscore) best = SCORE_DRAW;

  // Work: floor(log2) of the stores made below this node, 0 below 2.
  std::uint64_t x = (posed - poscnt) >> 1;
  int work = 0;
  while (x != 0) {
    x >>= 1;
    work++;
  }
  transtore(index, lck, best, work);
  return best;
}
