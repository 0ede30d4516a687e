/*
 * Checks a position, replays it into the engine, has it searched and prints the result as one
 * line, for each argument or, without arguments, for the lines of standard input. The board is the
 * engine's shared state: set_position resets and fills it, and solve_position takes no position of
 * its own, so answer has to call them in that order. A bad position marks the exit status and the
 * run goes on; the `fatal` flag is what makes answer stop either loop.
 */
#include "kovel/commands/solve.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "board/board.h"
#include "driver/benchmark_definition.h"
#include "kovel/io/linereader.h"
#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/text/escape.h"
#include "platform/files.h"
#include "search/search.h"
#include "table/table.h"

// Characters and length are checked before reset(), so a text refused for either leaves the
// engine's board as it was; one refused during the replay leaves its earlier moves there.
// START_POSITION becomes an empty text, which replays nothing.
std::optional<Problem> set_position(std::string_view text) {
  if (text == START_POSITION) text = {};
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] >= '1' && text[i] <= '7') continue;
    const auto ch = static_cast<unsigned char>(text[i]);
    const std::string shown =
        ch >= 0x20 && ch < 0x7f && ch != '\\' ? std::string("'") + text[i] + "'"
                                             : "byte " + printable(text.substr(i, 1));
    return Problem{"invalid character " + shown + " at position " + std::to_string(i + 1) +
                   " (moves are column digits 1 to 7)"};
  }
  if (text.size() > static_cast<std::size_t>(BOARD_CELLS))
    return Problem{"more than 42 moves (" + std::to_string(text.size()) + ")"};
  reset();
  for (std::size_t i = 0; i < text.size(); i++) {
    const int col = text[i] - '1';
    // The win is looked for before a move, not after it: a text whose last move wins is accepted,
    // and one that goes on after the win is refused.
    if (haswon(color[0]) || haswon(color[1]))
      return Problem{"move " + std::to_string(i + 1) + " (column " + text[i] +
                     ") comes after the game was already won"};
    // Has to come before makemove. With 42 cells in 7 columns a column holds six, so "1111111" is
    // refused at move 7.
    if (!isplayable(col))
      return Problem{"move " + std::to_string(i + 1) + ": column " + text[i] + " is full"};
    makemove(col);
  }
  return std::nullopt;
}

namespace {

using nlohmann::json;

// Null for a score that is none of the three exact ones; answer turns that into an error instead
// of printing it.
const char* result_name(int score) {
  switch (score) {
    case SCORE_LOSS: return "loss";
    case SCORE_DRAW: return "draw";
    case SCORE_WIN: return "win";
    default: return nullptr;
  }
}

// Answers one position: the answer on standard output, or a message on
// standard error. Returns the exit status it calls for: 0, or EXIT_FAILED
// for a bad position; a failure that must end the run is reported through
// `fatal`.
int answer(const std::string& where, std::string_view text, bool as_json, bool& fatal) {
  const auto complain_about = [&](const std::string& what) {
    complain(where + ": \"" + excerpt(text) + "\": " + what);
  };
  // Caught here because set_position takes an empty text for the starting position and would let
  // the long search begin.
  if (text.empty()) {
    complain_about(std::string("empty position; the starting position is asked for with \"") +
                  START_POSITION + "\" (its search takes minutes)");
    return EXIT_FAILED;
  }
  if (const auto problem = set_position(text)) {
    complain_about(problem->message);
    return EXIT_FAILED;
  }
  SolveRun s;
  // A board filled by a winning last move does not come in here; it goes to solve_position like
  // the rest.
  if (nplies == BOARD_CELLS && haswon(color[0]) == 0 && haswon(color[1]) == 0) {
    // A full board without a line is a draw.
    s.score = SCORE_DRAW;
    s.msecs = 1;
  } else {
    s = solve_position();
    if (s.failure == SolveRun::Failure::NoTable) {
      complain_about(table_allocation_message());
      return EXIT_FAILED;
    }
    // A clock failure ends the run, while a table that could not be allocated fails just this
    // position.
    if (s.failure == SolveRun::Failure::Clock) {
      complain(printable(clock_failure_message(s.clock_error), Shown::Utf8));
      fatal = true;
      return EXIT_FAILED;
    }
  }
  const char* result = result_name(s.score);
  if (result == nullptr) {
    complain_about("the search gave no exact result (score " + std::to_string(s.score) + ")");
    return EXIT_FAILED;
  }
  std::string out;
  if (as_json) {
    // The starting position is "" in JSON but stays "start" in the text form. After set_position
    // the text is digits or that word, so dump() meets no invalid UTF-8, on which it would throw.
    out = json{{"moves", text == START_POSITION ? std::string_view() : text},
               {"result", result},
               {"calls", s.calls},
               {"stores", s.stores},
               {"msecs", s.msecs}}
              .dump();
  } else {
    out = std::string(text) + ' ' + result + " calls=" + std::to_string(s.calls) +
          " stores=" + std::to_string(s.stores) + " msecs=" + std::to_string(s.msecs);
  }
  out += '\n';
  if (!write_out(out)) {
    fatal = true;
    return EXIT_FAILED;
  }
  return 0;
}

}  // namespace

int run_solve(const std::vector<std::string>& positions, bool as_json) {
  int status = 0;
  bool fatal = false;
  if (!positions.empty()) {
    for (std::size_t i = 0; i < positions.size() && !fatal; i++)
      status |= answer("argument " + std::to_string(i + 1), trimmed(positions[i]), as_json, fatal);
    return status != 0 ? EXIT_FAILED : 0;
  }
  LineReader reader(platform::STDIN_DESCRIPTOR, MAX_LINE_BYTES);
  std::string line;
  std::uint64_t length = 0;
  for (std::uint64_t n = 1; !fatal; n++) {
    const LineReader::Status got = reader.next(line, length);
    if (got == LineReader::Status::End) break;
    if (got == LineReader::Status::Failed) {
      complain("cannot read standard input: " + errno_text(reader.error()));
      return EXIT_FAILED;
    }
    const std::string where = "line " + std::to_string(n);
    // The reader has already skipped to the end of this line, so the loop can go straight on;
    // `line` holds just its beginning, `length` its full size.
    if (got == LineReader::Status::TooLong) {
      complain(where + ": \"" + excerpt(line) + "\": line of " + std::to_string(length) +
               " bytes; a position is at most " + std::to_string(MAX_LINE_BYTES) + " bytes");
      status = EXIT_FAILED;
      continue;
    }
    const std::string_view text = trimmed(line);
    if (text.empty()) continue;  // blank lines are skipped
    status |= answer(where, text, as_json, fatal);
  }
  return status != 0 ? EXIT_FAILED : 0;
}
