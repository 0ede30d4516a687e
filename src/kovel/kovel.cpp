// kovel: the benchmark's engine for people who rely on it. Solves positions
// of their own, calibrates with repeated verified runs, and prints the
// time-limit table for a given measurement.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "board/board.h"
#include "driver/benchmark.h"
#include "search/search.h"
#include "table/table.h"

namespace {

using nlohmann::json;

// Covers what goes wrong once the arguments have been accepted: an illegal position, no memory for
// the table, an unreadable clock, a wrong search result or failed output. EXIT_USAGE is for the
// command line itself.
constexpr int EXIT_REJECTED = 1;
constexpr int EXIT_USAGE = 2;

// Text of nothing but white space gives an empty string. Past that test find_last_not_of must find
// something: "  44 " has first 2 and last 3, so two characters are kept.
std::string trimmed(const std::string& s) {
  const char* space = " \t\r\n\v\f";
  const std::size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Replays a move string into the position. Returns an error message when the
// string is not a legal game, or nothing when the position is set up.
std::optional<std::string> setposition(const std::string& text) {
  // All characters are checked before the board is touched, so a stray one leaves the engine's
  // position as it was. Positions in messages count from 1: "4x" reports 'x' at position 2.
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] >= '1' && text[i] <= '7') continue;
    // isprint is defined only for unsigned char values and EOF, so a plain char, which may be
    // negative, has to be converted first.
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    char shown[16];
    if (std::isprint(ch))
      std::snprintf(shown, sizeof shown, "'%c'", ch);
    else
      std::snprintf(shown, sizeof shown, "byte 0x%02x", ch);
    return std::string("invalid character ") + shown + " at position " + std::to_string(i + 1) +
           " (moves are column digits 1 to 7)";
  }
  if (text.size() > static_cast<std::size_t>(BOARD_CELLS))
    return "more than 42 moves (" + std::to_string(text.size()) + ")";
  reset();
  // An error returned from this loop leaves the earlier moves on the board. That does no harm to
  // the next position, because the next call begins with reset.
  for (std::size_t i = 0; i < text.size(); i++) {
    const int col = text[i] - '1';
    // The test comes before each move, so a game may end with the winning move but not go on after
    // it. In "1212121" the seventh move completes four in column 1 and is accepted; an eighth
    // would be refused.
    if (haswon(color[0]) || haswon(color[1]))
      return "move " + std::to_string(i + 1) + " (column " + text[i] +
             ") comes after the game was already won";
    if (!isplayable(col))
      return "move " + std::to_string(i + 1) + ": column " + text[i] + " is full";
    makemove(col);
  }
  return std::nullopt;
}

// Returns null for a score that is none of the three exact results, so the caller must test the
// pointer before printing it.
const char* resultname(int score) {
  switch (score) {
    case SCORE_LOSS: return "loss";
    case SCORE_DRAW: return "draw";
    case SCORE_WIN: return "win";
    default: return nullptr;
  }
}

struct Solved {
  int score;
  std::uint64_t calls, stores;
  std::int32_t msecs;
};

// Solves the position set up in the engine from an emptied table and fresh
// history, as the benchmark does. A full board without a line is a draw.
Solved solveposition() {
  // No move is left to search, so the engine is not run and its table and counters stay untouched.
  // The result carries zero calls and stores and a nominal 1 ms.
  if (nplies == BOARD_CELLS && haswon(color[0]) == 0 && haswon(color[1]) == 0)
    return {SCORE_DRAW, 0, 0, 1};
  emptyTT();
  // Zeroed so that the count belongs to this search alone; runcalibrate relies on that when it
  // compares it with BENCHMARK_AB_CALLS.
  abcalls = 0;
  const int score = solve();
  return {score, abcalls, posed, msecs};
}

// clockerror holds an errno value, with 0 for no error. Callers ask after each solveposition and
// before they use msecs, so that no time from a failed clock is printed or averaged.
bool checkclock() {
  if (clockerror == 0) return true;
  std::fprintf(stderr, "kovel: cannot read the user CPU time (getrusage): %s\n",
               std::strerror(clockerror));
  return false;
}

// Buffered output can fail as late as the flush, so the stream's state is tested after it. The
// state stays bad once set, which also catches an earlier failed write.
bool flushout() {
  std::cout.flush();
  if (std::cout.good()) return true;
  std::fprintf(stderr, "kovel: cannot write to standard output\n");
  return false;
}

// trans_init runs only while ht is null, so a table that is already there is kept. Must succeed
// before solveposition is called.
bool tableready() {
  if (ht != nullptr || trans_init()) return true;
  std::fprintf(stderr, "kovel: cannot allocate the transposition table (%zu bytes)\n",
               sizeof(TableEntry) * TABLE_ENTRIES);
  return false;
}

json limitsjson(std::int32_t msecs) {
  const double factor = msecs * SECONDS_PER_UNIT_MS;
  json out = json::array();
  for (const int n : NURSE_COUNTS) {
    // The value the table prints, rounded to hundredths the same way.
    char text[64];
    // Formatting and parsing back gives JSON a number equal to the printed one: 12.3456 becomes
    // "12.35" and then 12.35.
    std::snprintf(text, sizeof text, "%.2f", limitseconds(n, factor));
    out.push_back({{"nurses", n}, {"seconds", std::stod(text)}});
  }
  return out;
}

// Collects all inputs first, then solves them in order. A bad position or an inexact result is
// reported and skipped, and status remembers it for the end; a clock or output failure stops the
// whole command.
int runsolve(const std::vector<std::string>& args, bool asjson) {
  std::vector<std::pair<std::string, std::string>> inputs;  // label, text
  if (!args.empty()) {
    // An empty argument is kept and means the empty board, while blank lines on standard input are
    // skipped below.
    for (std::size_t i = 0; i < args.size(); i++)
      inputs.emplace_back("argument " + std::to_string(i + 1), trimmed(args[i]));
  } else {
    std::string line;
    for (int n = 1; std::getline(std::cin, line); n++) {
      const std::string text = trimmed(line);
      if (!text.empty()) inputs.emplace_back("line " + std::to_string(n), text);
    }
  }
  if (!tableready()) return EXIT_REJECTED;
  int status = 0;
  for (const auto& [label, text] : inputs) {
    if (const auto error = setposition(text)) {
      std::fprintf(stderr, "kovel: %s: \"%s\": %s\n", label.c_str(), text.c_str(), error->c_str());
      status = EXIT_REJECTED;
      continue;
    }
    const Solved s = solveposition();
    if (!checkclock()) return EXIT_REJECTED;
    const char* result = resultname(s.score);
    if (result == nullptr) {
      std::fprintf(stderr, "kovel: %s: \"%s\": the search gave no exact result (score %d)\n",
                   label.c_str(), text.c_str(), s.score);
      status = EXIT_REJECTED;
      continue;
    }
    if (asjson) {
      std::cout << json{{"moves", text}, {"result", result}, {"calls", s.calls},
                        {"stores", s.stores}, {"msecs", s.msecs}}
                       .dump()
                << '\n';
    } else {
      // The dash stands for an empty move string, so that each line has the same number of fields.
      std::cout << (text.empty() ? "-" : text) << ' ' << result << " calls=" << s.calls
                << " stores=" << s.stores << " msecs=" << s.msecs << '\n';
    }
    // Flushing after each result lets a reader see it before the next search starts, and ends the
    // work early once output fails.
    if (!flushout()) return EXIT_REJECTED;
  }
  return status;
}

// Needs runs of at least 1, which the range check in main ensures; with none, sorted would be
// empty and front() invalid.
int runcalibrate(int runs, bool asjson) {
  if (!tableready()) return EXIT_REJECTED;
  // Progress goes to standard error and only when that is a terminal, so redirected logs stay free
  // of it.
  const bool progress = isatty(STDERR_FILENO) != 0;
  // Used only for the elapsed time in progress lines; the measured values are the msecs the engine
  // gives. A steady clock does not jump when the system time is set.
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  std::vector<std::int32_t> measured;
  for (int i = 1; i <= runs; i++) {
    if (progress) std::fprintf(stderr, "run %d of %d, %.1f s elapsed ...\n", i, runs, elapsed());
    setupbenchmark();
    const Solved s = solveposition();
    if (!checkclock()) return EXIT_REJECTED;
    // A time counts only if the search did exactly the expected work. One mismatch ends the
    // command without a table, since a median over different work would mean nothing.
    if (s.score != SCORE_DRAW || s.calls != BENCHMARK_AB_CALLS || s.stores != BENCHMARK_STORES) {
      std::fprintf(stderr,
                   "kovel: run %d did not do the benchmark's work: score %d, %llu calls, %llu "
                   "stores (expected %d, %llu, %llu)\n",
                   i, s.score, static_cast<unsigned long long>(s.calls),
                   static_cast<unsigned long long>(s.stores), SCORE_DRAW,
                   static_cast<unsigned long long>(BENCHMARK_AB_CALLS),
                   static_cast<unsigned long long>(BENCHMARK_STORES));
      return EXIT_REJECTED;
    }
    measured.push_back(s.msecs);
    if (progress)
      std::fprintf(stderr, "run %d of %d: %d ms, %.1f s elapsed\n", i, runs, s.msecs, elapsed());
  }
  // Sorting a copy keeps measured in the order of the runs, which is how both outputs list them.
  std::vector<std::int32_t> sorted = measured;
  std::sort(sorted.begin(), sorted.end());
  // Three runs give mid 1, the middle one. Four give mid 2, so the values at 1 and 2 are averaged:
  // 100 and 103 make 101. The sum is taken in 64 bits because two large 32-bit times could
  // overflow.
  const std::size_t mid = sorted.size() / 2;
  // Of an even number of runs the median is the mean of the middle two,
  // rounded down, so that the table is built from a whole millisecond.
  const std::int32_t median =
      sorted.size() % 2 == 1
          ? sorted[mid]
          : static_cast<std::int32_t>((std::int64_t{sorted[mid - 1]} + sorted[mid]) / 2);
  const std::int32_t lo = sorted.front(), hi = sorted.back();
  // A ratio, not a difference: 2000 ms and 2100 ms give 1.05, and equal runs give 1.
  const double spread = static_cast<double>(hi) / lo;
  const double callspersecond = static_cast<double>(BENCHMARK_AB_CALLS) * 1000.0 / median;
  if (asjson) {
    std::cout << json{{"runs", measured},   {"min", lo},
                      {"median", median},   {"max", hi},
                      {"spread", spread},   {"calls_per_second", callspersecond},
                      {"limits", limitsjson(median)}}
                     .dump()
              << '\n';
  } else {
    std::cout << "runs (ms):";
    for (const std::int32_t m : measured) std::cout << ' ' << m;
    char line[256];
    std::snprintf(line, sizeof line,
                  "\nmin %d ms, median %d ms, max %d ms, spread %.3f\n"
                  "speed %.0f ab calls per second\n",
                  lo, median, hi, spread, callspersecond);
    std::cout << line << limitstext(median);
  }
  return flushout() ? 0 : EXIT_REJECTED;
}

// The narrowing cast loses nothing, because main accepts only 1 to 2147483647.
int runlimits(std::int64_t msecs, bool asjson) {
  const auto m = static_cast<std::int32_t>(msecs);
  if (asjson)
    std::cout << json{{"msecs", m}, {"limits", limitsjson(m)}}.dump() << '\n';
  else
    std::cout << limitstext(m);
  return flushout() ? 0 : EXIT_REJECTED;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kovel: solve four-in-a-row positions with the calibration benchmark's engine, "
               "calibrate this machine, and print solver time limits"};
  app.set_version_flag("--version", std::string("kovel ") + KOVEL_VERSION);
  // Zero subcommands are let through so that the message at the end of main can name the choices;
  // two are a parse error.
  app.require_subcommand(0, 1);

  bool solvejson = false;
  std::vector<std::string> positions;
  CLI::App* solvecmd = app.add_subcommand(
      "solve", "Solve positions given as column digits 1-7 from the empty board (player 0 "
               "first), from the arguments or one per line on standard input");
  solvecmd->add_flag("--json", solvejson, "One JSON object per line");
  solvecmd->add_option("MOVES", positions, "Positions to solve");

  bool calibratejson = false;
  int runs = 3;
  CLI::App* calibratecmd = app.add_subcommand(
      "calibrate", "Run the benchmark search several times, verify its work and print the "
                   "time-limit table from the median");
  calibratecmd->add_option("--runs", runs, "Number of runs (default 3)")->check(CLI::Range(1, 1000));
  calibratecmd->add_flag("--json", calibratejson, "One JSON object");

  bool limitsjsonflag = false;
  // Read as 64 bits so that a value just above the 32-bit range reaches the range check below as
  // itself.
  std::int64_t msecsarg = 0;
  CLI::App* limitscmd =
      app.add_subcommand("limits", "Print the time-limit table for a measured msecs value");
  limitscmd->add_option("--msecs", msecsarg, "Measured value, 1 to 2147483647")
      ->required()
      ->check(CLI::TypeValidator<std::int64_t>("WHOLE NUMBER"))
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{2147483647}));
  limitscmd->add_flag("--json", limitsjsonflag, "One JSON object");

  // The help and version exceptions derive from ParseError, so they must be caught first;
  // otherwise asking for help would end with EXIT_USAGE.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for the message it prints; its own exit code is dropped in favour of EXIT_USAGE.
    app.exit(e);
    return EXIT_USAGE;
  }

  // A subcommand converts to true when it was given on the command line, and at most one can be.
  if (*solvecmd) return runsolve(positions, solvejson);
  if (*calibratecmd) return runcalibrate(runs, calibratejson);
  if (*limitscmd) return runlimits(msecsarg, limitsjsonflag);
  std::fprintf(stderr, "kovel: a command is required: solve, calibrate or limits\n"
                       "Run with --help for more information.\n");
  return EXIT_USAGE;
}
