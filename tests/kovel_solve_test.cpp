// kovel solve as a user runs it: a streaming filter over positions, from
// the arguments or standard input, with hostile input, bounded memory and
// failures of the table and the clock.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oracle.h"

#include "kovelrun.h"
#include "testutil.h"

namespace {

using nlohmann::json;
using namespace kovelrun;

// A legal 42-stone game in which nobody made four.
std::string fullgame() {
  for (std::uint64_t seed = 1;; seed++) {
    oracle::Generator gen(seed);
    const std::string moves = gen.game(42);
    if (!moves.empty()) return moves;
  }
}

// kovel solve with pipes on both ends, driven one line at a time.
class Coprocess {
 public:
  Coprocess() {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      execl(kovel.c_str(), kovel.c_str(), "solve", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]), close(out[1]);
    to_ = in[1], from_ = out[0];
  }
  ~Coprocess() {
    if (to_ >= 0) close(to_);
    close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  void send(const std::string& text) {
    EXPECT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line of output, or nothing when none comes within 10 s.
  std::optional<std::string> receive() {
    std::string line;
    for (;;) {
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return std::nullopt;
      char ch;
      if (read(from_, &ch, 1) != 1) return std::nullopt;
      if (ch == '\n') return line;
      line += ch;
    }
  }
  int finish() {
    close(to_);
    to_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// Peak resident memory of a shell command and what it runs, in KiB.
long peakkib(const std::string& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return usage.ru_maxrss;
}

TEST(Solve, SearchesDoTheEngineWorkWithATableClearedBetweenThem) {
  // The same small search twice and another after it: each answer and its
  // counts as from a fresh table.
  const Outcome o = runshell(kovel + " solve 43151171331333 616161 43151171331333 637547245374");
  EXPECT_EQ(o.status, 0) << o.err;
  const auto got = lines(o.out);
  ASSERT_EQ(got.size(), 4u) << o.out;
  EXPECT_TRUE(got[0].starts_with("43151171331333 draw calls=236423 stores=100246 msecs=")) << got[0];
  EXPECT_TRUE(got[2].starts_with("43151171331333 draw calls=236423 stores=100246 msecs=")) << got[2];
  EXPECT_TRUE(got[3].starts_with("637547245374 loss calls=264602 stores=122829 msecs=")) << got[3];
}

TEST(Solve, PositionsBeyondWhatTheSearchCovers) {
  const std::string full = fullgame();
  // A full board without a line is a draw; a game whose last move made four
  // is lost for the player to move.
  const Outcome o = runshell(kovel + " solve --json", full + "\n1212121\n");
  EXPECT_EQ(o.status, 0) << o.err;
  const auto got = lines(o.out);
  ASSERT_EQ(got.size(), 2u) << o.out;
  const json a = json::parse(got[0]), b = json::parse(got[1]);
  EXPECT_EQ(a["moves"], full);
  EXPECT_EQ(a["result"], "draw");
  EXPECT_EQ(a["calls"], 0);
  EXPECT_EQ(b["moves"], "1212121");
  EXPECT_EQ(b["result"], "loss");
  EXPECT_EQ(b["stores"], 0);
  EXPECT_EQ(b["msecs"], 1);
}

TEST(Solve, RejectsBadPositionsAndSolvesTheRest) {
  const std::string full = fullgame();
  const struct {
    std::string input, message;
  } cases[] = {
      {"12x4", "line 1: \"12x4\": invalid character 'x' at position 3"},
      {"1111111", "line 1: \"1111111\": move 7: column 1 is full"},
      {"12121213", "line 1: \"12121213\": move 8 (column 3) comes after the game was already won"},
      // Player 1 has made four in column 1 and a move follows.
      {"312121212", "line 1: \"312121212\": move 9 (column 2) comes after the game was already won"},
      {full + "1", "more than 42 moves (43)"},
      {"0", "invalid character '0' at position 1"},
      {"4 4", "invalid character ' ' at position 2"},
      {"4\t4", "line 1: \"4\\x094\": invalid character byte \\x09 at position 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The bad line comes first, a blank line and a good one after it.
    const Outcome o = runshell(kovel + " solve", c.input + "\n\n   616161  \n");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
  }
  const Outcome o = runshell(kovel + " solve 616161 9");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(contains(o.err, "argument 2: \"9\": invalid character '9'")) << o.err;
  EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
}

TEST(Solve, HostileInputIsShownEscapedOnOneLine) {
  using namespace std::string_literals;
  const struct {
    std::string input, message;
  } cases[] = {
      {"\x1b]0;pwned\a\n", "line 1: \"\\x1b]0;pwned\\x07\": invalid character byte \\x1b at position 1"},
      {"\x1b[2J\n", "line 1: \"\\x1b[2J\": invalid character byte \\x1b at position 1"},
      {"12\0" "34\n"s, "line 1: \"12\\x0034\": invalid character byte \\x00 at position 3"},
      {"1\xc3\xa9\n", "line 1: \"1\\xc3\\xa9\": invalid character byte \\xc3 at position 2"},
      {"4\xff\xfe\n", "line 1: \"4\\xff\\xfe\": invalid character byte \\xff at position 2"},
      {"5\x9b" "31m\n", "line 1: \"5\\x9b31m\": invalid character byte \\x9b at position 2"},
      {"1\r2\n", "line 1: \"1\\x0d2\": invalid character byte \\x0d at position 2"},
      {"3\x7f\n", "line 1: \"3\\x7f\": invalid character byte \\x7f at position 2"},
      {"1\\2\n", "line 1: \"1\\\\2\": invalid character byte \\\\ at position 2"},
      {std::string(70, '1') + "\x1b\n",
       "line 1: \"" + std::string(64, '1') + "...\": invalid character byte \\x1b at position 71"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = runshell(kovel + " solve", c.input + "616161\r\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    expect_safe_messages(o.err);
    EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
  }

  // Arguments: a line end inside one stays on the message's line.
  const Outcome nl = runshell(kovel + " solve \"$(printf '61\\n61')\" \"$(printf '\\033[31m')\"");
  EXPECT_EQ(nl.status, 1);
  EXPECT_TRUE(contains(nl.err, "argument 1: \"61\\x0a61\": invalid character byte \\x0a at position 3"))
      << nl.err;
  EXPECT_TRUE(contains(nl.err, "argument 2: \"\\x1b[31m\"")) << nl.err;
  expect_safe_messages(nl.err);

  // CR line ends and blank lines are fine.
  const Outcome crlf = runshell(kovel + " solve", "616161\r\n\r\n \t\n14142424\r\n");
  EXPECT_EQ(crlf.status, 0) << crlf.err;
  EXPECT_EQ(crlf.out, "616161 win calls=0 stores=0 msecs=1\n14142424 loss calls=0 stores=0 msecs=1\n");
}

TEST(Solve, AnEmptyArgumentIsNoAccidentalSearch) {
  for (const char* arg : {"''", "'  '", "\"$UNSET_KOVEL_VARIABLE\""}) {
    SCOPED_TRACE(arg);
    const Outcome o = runshell(kovel + " solve 616161 " + arg);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, "argument 2: \"\": empty position; the starting position is asked "
                                "for with \"start\""))
        << o.err;
    EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
  }
}

TEST(Solve, TheTableOnlyWhenASearchNeedsIt) {
  // Under a memory limit the table cannot be had: every position that needs
  // no search is still answered, and the starting position is taken as one
  // that needs a search.
  const std::string full = fullgame();
  const Outcome o = runshell(memory_limit(48) + kovel + " solve 616161 12x 14142424 " + full +
                             " 43151171331333 start 6 1212121");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n"
                   "14142424 loss calls=0 stores=0 msecs=1\n" +
                       full + " draw calls=0 stores=0 msecs=1\n"
                              "1212121 loss calls=0 stores=0 msecs=1\n");
  const auto err = lines(messages(o.err));
  ASSERT_EQ(err.size(), 4u) << o.err;
  EXPECT_TRUE(contains(err[0], "argument 2: \"12x\": invalid character")) << err[0];
  for (int i = 1; i < 4; i++)
    EXPECT_TRUE(contains(err[i], "cannot allocate the transposition table (66448552 bytes)")) << err[i];
  EXPECT_TRUE(contains(err[2], "argument 6: \"start\"")) << err[2];
}

TEST(Solve, LongLinesAreSkippedNotHeld) {
  // A 100 MB line under a limit that it would exceed if held whole; the
  // lines around it are still answered.
  const Outcome o = runshell(memory_limit(64) + "{ echo 616161; head -c 100000000 /dev/zero | tr '\\0' 1; "
                             "echo; echo 14142424; } | " + kovel + " solve");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n14142424 loss calls=0 stores=0 msecs=1\n");
  EXPECT_EQ(lines(messages(o.err)).size(), 1u) << o.err.substr(0, 500);
  EXPECT_TRUE(contains(o.err, "line 2: \"" + std::string(64, '1') +
                                  "...\": line of 100000000 bytes; a position is at most 1024 bytes"))
      << o.err.substr(0, 500);
}

TEST(Solve, LinesOfUpTo1024Bytes) {
  // Spaces around a position are part of its line.
  const std::string at = "616161" + std::string(1018, ' '), over = at + " ";
  const Outcome o = runshell(kovel + " solve", at + "\n" + over + "\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
  EXPECT_TRUE(contains(o.err, "line 2: ")) << o.err;
  EXPECT_TRUE(contains(o.err, "line of 1025 bytes; a position is at most 1024 bytes")) << o.err;
}

TEST(Solve, AClockFailureIsNamed) {
  // A position whose search takes about a tenth of a second.
  const Outcome o = runshell("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                             std::string(FAILCLOCK_LIBRARY) + " " + kovel + " solve 13333111445");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(contains(o.err, "cannot read the user CPU time")) << o.err;
}

TEST(Solve, AnswersEachLineBeforeTheNextArrives) {
  Coprocess co;
  co.send("616161\n");
  EXPECT_EQ(co.receive(), "616161 win calls=0 stores=0 msecs=1");
  co.send("14142424\n");
  EXPECT_EQ(co.receive(), "14142424 loss calls=0 stores=0 msecs=1");
  co.send("43151171331333\n");
  const auto searched = co.receive();
  ASSERT_TRUE(searched.has_value());
  EXPECT_TRUE(searched->starts_with("43151171331333 draw calls=236423 stores=100246")) << *searched;
  EXPECT_EQ(co.finish(), 0);
}

TEST(Solve, EndlessInputInBoundedMemory) {
  // Endless input: the first answers come out and the pipeline ends when
  // the reader has had enough.
  const Outcome head = runshell("timeout 60 sh -c 'yes 616161 | " + kovel + " solve | head -n 3'");
  EXPECT_EQ(head.out, "616161 win calls=0 stores=0 msecs=1\n616161 win calls=0 stores=0 msecs=1\n"
                      "616161 win calls=0 stores=0 msecs=1\n");

  // Thirty times the lines take no more memory.
  const std::string run = "ASAN_OPTIONS=quarantine_size_mb=0 " + kovel + " solve >/dev/null";
  const long few = peakkib("yes '  616161  ' | head -n 10000 | " + run);
  const long many = peakkib("yes '  616161  ' | head -n 300000 | " + run);
  EXPECT_LT(many - few, 2048) << few << " KiB for 10,000 lines, " << many << " for 300,000";
}

TEST(Solve, ReadErrorsAreReported) {
  const Outcome o = runshell(kovel + " solve < /");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "kovel: cannot read standard input: Is a directory\n");
}

}  // namespace
