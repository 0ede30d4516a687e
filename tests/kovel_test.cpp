// Runs the built kovel tool as a user would: solving positions as a
// streaming filter, hostile input, number arguments, output failures,
// calibrations in child processes with their reports, and comparisons.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tinyxml2.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/benchmark.h"
#include "kovel/calibration.h"
#include "kovel/machine.h"
#include "limitcases.h"
#include "oracle.h"
#include "kovelrun.h"
#include "testutil.h"

namespace {

using nlohmann::json;
using namespace kovelrun;

// A legal 42-stone game in which nobody made four.
std::string fullgame() {
  // Seeds are tried upwards from 1, and an empty string counts as a seed that gave no game, so the
  // first seed that works decides the result. The loop has no bound of its own: it relies on some
  // seed producing 42 moves.
  for (std::uint64_t seed = 1;; seed++) {
    oracle::Generator gen(seed);
    const std::string moves = gen.game(42);
    if (!moves.empty()) return moves;
  }
}

// ---------------------------------------------------------------- solve

TEST(Solve, SearchesDoTheEngineWorkWithATableClearedBetweenThem) {
  // The same small search twice and another after it: each answer and its
  // counts as from a fresh table.
  const Outcome o = runshell(kovel + " solve 43151171331333 616161 43151171331333 637547245374");
  // Status 0 needs all four arguments to be answered; one rejected position would make it 1.
  EXPECT_EQ(o.status, 0) << o.err;
  const auto got = lines(o.out);
  ASSERT_EQ(got.size(), 4u) << o.out;
  // The comparison stops at "msecs=" because the time differs from run to run, while the counts of
  // calls and stores must come out the same.
  EXPECT_TRUE(got[0].starts_with("43151171331333 draw calls=236423 stores=100246 msecs=")) << got[0];
  // Index 2 is the repeat of the first search. Entries left in the table by that search would
  // answer part of this one and change its 236423 calls, so equal counts show that the table was
  // emptied in between.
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
  // The moves come back in the JSON as they were given, so a reader of the output can match
  // answers to positions without counting lines.
  EXPECT_EQ(a["moves"], full);
  EXPECT_EQ(a["result"], "draw");
  // No calls: the 42 moves fill the board, so the answer comes from the position itself and no
  // search is run.
  EXPECT_EQ(a["calls"], 0);
  EXPECT_EQ(b["moves"], "1212121");
  EXPECT_EQ(b["result"], "loss");
  EXPECT_EQ(b["stores"], 0);
  // An answer found without a search is reported as 1 ms, not 0; the text output of the other
  // tests shows the same value for such positions.
  EXPECT_EQ(b["msecs"], 1);
}

TEST(Solve, RejectsBadPositionsAndSolvesTheRest) {
  const std::string full = fullgame();
  // How two of the cases come about: a column holds six stones, so the seventh 1 in 1111111 has no
  // room. In 312121212 the moves 2, 4, 6 and 8 all go to column 1, so the second player has four
  // there after move 8 and move 9 comes too late.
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
    // One rejected line is enough for status 1, even though the good line after it is answered.
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
  }
  const Outcome o = runshell(kovel + " solve 616161 9");
  EXPECT_EQ(o.status, 1);
  // Positions from the command line are named by argument number, counted from 1 after the word
  // solve, where those from standard input are named by line.
  EXPECT_TRUE(contains(o.err, "argument 2: \"9\": invalid character '9'")) << o.err;
  EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
}

TEST(Solve, HostileInputIsShownEscapedOnOneLine) {
  using namespace std::string_literals;
  // Two literals are split on purpose: a digit right after \0 or \x9b would be read as part of the
  // escape. The s suffix keeps the bytes after the NUL, which a conversion from a plain char
  // pointer would cut off. Positions in the messages count input bytes, not the characters of the
  // escaped text: in the last case 64 of the 70 ones are shown, yet the bad byte is at position
  // 71.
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
    // A raw line feed or a second complaint from the same input would make this more than one
    // line.
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    expectsafemessages(o.err);
    EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n");
  }

  // Arguments: a line end inside one stays on the message's line.
  const Outcome nl = runshell(kovel + " solve \"$(printf '61\\n61')\" \"$(printf '\\033[31m')\"");
  // Printf inside the shell command makes the raw bytes: a line feed in the middle of the first
  // argument, which command substitution keeps since it strips trailing ones, and an ESC (octal
  // 033) at the start of the second.
  EXPECT_EQ(nl.status, 1);
  EXPECT_TRUE(contains(nl.err, "argument 1: \"61\\x0a61\": invalid character byte \\x0a at position 3"))
      << nl.err;
  EXPECT_TRUE(contains(nl.err, "argument 2: \"\\x1b[31m\"")) << nl.err;
  expectsafemessages(nl.err);

  // CR line ends and blank lines are fine.
  const Outcome crlf = runshell(kovel + " solve", "616161\r\n\r\n \t\n14142424\r\n");
  EXPECT_EQ(crlf.status, 0) << crlf.err;
  EXPECT_EQ(crlf.out, "616161 win calls=0 stores=0 msecs=1\n14142424 loss calls=0 stores=0 msecs=1\n");
}

TEST(Solve, AnEmptyArgumentIsNoAccidentalSearch) {
  // The strings are shell text, so the quotes reach the shell and make it pass an argument that is
  // empty or blank. Without the quotes the unset variable would vanish and there would be no
  // second argument to reject.
  for (const char* arg : {"''", "'  '", "\"$UNSET_KOVEL_VARIABLE\""}) {
    SCOPED_TRACE(arg);
    const Outcome o = runshell(kovel + " solve 616161 " + arg);
    EXPECT_EQ(o.status, 1);
    // The argument of two spaces is also reported as "", since the spaces are trimmed before the
    // check for an empty position.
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
  const Outcome o = runshell(memorylimit(48) + kovel + " solve 616161 12x 14142424 " + full +
                             " 43151171331333 start 6 1212121");
  // Of the eight arguments, number 2 is malformed and numbers 5, 6 and 7 need a search. These four
  // fail and the other four are answered, in the order given.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n"
                   "14142424 loss calls=0 stores=0 msecs=1\n" +
                       full + " draw calls=0 stores=0 msecs=1\n"
                              "1212121 loss calls=0 stores=0 msecs=1\n");
  // The errors keep the order of the arguments, so index 0 belongs to argument 2 and the indexes 1
  // to 3 to arguments 5, 6 and 7.
  const auto err = lines(messages(o.err));
  ASSERT_EQ(err.size(), 4u) << o.err;
  EXPECT_TRUE(contains(err[0], "argument 2: \"12x\": invalid character")) << err[0];
  // The allocation is reported again for each position that needs it: one failure does not end the
  // run, as the answer to argument 8 after it shows.
  for (int i = 1; i < 4; i++)
    EXPECT_TRUE(contains(err[i], "cannot allocate the transposition table (66448552 bytes)")) << err[i];
  // Index 2 is the second of the three failed searches, the starting position asked for by name.
  EXPECT_TRUE(contains(err[2], "argument 6: \"start\"")) << err[2];
}

TEST(Solve, LongLinesAreSkippedNotHeld) {
  // A 100 MB line under a limit that it would exceed if held whole; the
  // lines around it are still answered.
  const Outcome o = runshell(memorylimit(64) + "{ echo 616161; head -c 100000000 /dev/zero | tr '\\0' 1; "
                             "echo; echo 14142424; } | " + kovel + " solve");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "616161 win calls=0 stores=0 msecs=1\n14142424 loss calls=0 stores=0 msecs=1\n");
  // What a failure prints is cut to 500 bytes, in case the message should carry the long line
  // itself.
  EXPECT_EQ(lines(messages(o.err)).size(), 1u) << o.err.substr(0, 500);
  // The length is counted in full although only the first 64 bytes are quoted.
  EXPECT_TRUE(contains(o.err, "line 2: \"" + std::string(64, '1') +
                                  "...\": line of 100000000 bytes; a position is at most 1024 bytes"))
      << o.err.substr(0, 500);
}

// The limit applies to the line before its spaces are trimmed, without the line feed: 6 digits and
// 1018 spaces make 1024 bytes and pass, one space more makes 1025 and fails, though both hold the
// same position.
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
  // The preloaded library is there to make the reading of CPU time fail. ASAN_OPTIONS lets it load
  // ahead of the sanitizer's runtime, which otherwise insists on coming first.
  EXPECT_EQ(o.status, 1);
  // Without a time there is no answer line at all, not even one with the result and the counts.
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(contains(o.err, "cannot read the user CPU time")) << o.err;
}

// kovel solve with pipes on both ends, driven one line at a time.
class Coprocess {
 public:
  // Sets up two pipes and a child whose standard input and output are their far ends. Afterwards
  // the parent writes to to_ and reads from from_, and owns both descriptors and the child until
  // finish() or the destructor.
  Coprocess() {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // The copies on descriptors 0 and 1 survive the exec; the four originals are closed below.
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      // Closing in[1] here matters most: a child that held the write end of its own input would
      // never see the end of it, and finish() would wait forever.
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      execl(kovel.c_str(), kovel.c_str(), "solve", static_cast<char*>(nullptr));
      // Reached when the exec fails. _exit leaves without running the exit handlers and stream
      // flushes inherited from the test process; finish() then returns 127, the shell's status for
      // a command not found.
      _exit(127);
    }
    // The parent gives up the child's ends. With out[1] still open here, read() in receive() would
    // not report the end of the output once the child is gone.
    close(in[0]), close(out[1]);
    to_ = in[1], from_ = out[0];
  }
  // The order counts: closing the input first lets a child still waiting for lines come to its
  // end, so that the wait at the bottom returns. This also cleans up when an assertion leaves the
  // test before finish().
  ~Coprocess() {
    if (to_ >= 0) close(to_);
    close(from_);
    // After finish() pid_ is -1, and waitpid(-1) would wait for whatever child the test process
    // has; the check prevents that.
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // The text goes out in one write and must bring its own line feed, as the child answers whole
  // lines. Valid until finish(), which closes the descriptor.
  void send(const std::string& text) {
    EXPECT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line of output, or nothing when none comes within 10 s.
  std::optional<std::string> receive() {
    // Reads one byte at a time, so that nothing of a following line is taken from the pipe and
    // lost between two calls.
    std::string line;
    for (;;) {
      // The wait of 10,000 ms starts anew with each byte. A timeout and an error of poll() both
      // end in an empty result.
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return std::nullopt;
      char ch;
      // At the end of the output read() returns 0, and the bytes of an unfinished line are
      // dropped.
      if (read(from_, &ch, 1) != 1) return std::nullopt;
      if (ch == '\n') return line;
      line += ch;
    }
  }
  // Ends the input and returns how the child ended: its exit status, or 128 plus the signal number
  // as shells report it, for example 137 for signal 9. To be called once; it clears to_ and pid_
  // so that the destructor neither closes nor waits a second time.
  int finish() {
    close(to_);
    to_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // In these fields -1 stands for nothing to wait for or to close.
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

TEST(Solve, AnswersEachLineBeforeTheNextArrives) {
  Coprocess co;
  co.send("616161\n");
  // The input pipe is still open here, so the answer must have been flushed on its own. If it
  // stayed in a buffer until the end of the input, receive() would give up and return nothing.
  EXPECT_EQ(co.receive(), "616161 win calls=0 stores=0 msecs=1");
  co.send("14142424\n");
  EXPECT_EQ(co.receive(), "14142424 loss calls=0 stores=0 msecs=1");
  co.send("43151171331333\n");
  const auto searched = co.receive();
  // The result is dereferenced below, so the test must stop here when no line came.
  ASSERT_TRUE(searched.has_value());
  EXPECT_TRUE(searched->starts_with("43151171331333 draw calls=236423 stores=100246")) << *searched;
  // Closing the input is the normal way to end the filter, and it exits with 0.
  EXPECT_EQ(co.finish(), 0);
}

// Peak resident memory of a shell command and what it runs, in KiB.
long peakkib(const std::string& command) {
  // The command runs in a child of its own so that wait4() returns usage for that shell and the
  // processes it has waited for, apart from what other tests used. The peak is that of the largest
  // single process, not a sum over the pipeline.
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // A shell pipeline has the status of its last command, which is kovel in the calls below; that
  // yes is stopped by a closed pipe does not count.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return usage.ru_maxrss;
}

TEST(Solve, EndlessInputInBoundedMemory) {
  // Endless input: the first answers come out and the pipeline ends when
  // the reader has had enough.
  const Outcome head = runshell("timeout 60 sh -c 'yes 616161 | " + kovel + " solve | head -n 3'");
  // The input has no end, so three lines can come out only if answers are written while reading.
  // Once head leaves, kovel's next writes fail and the pipeline closes down; timeout cuts it off
  // if it does not.
  EXPECT_EQ(head.out, "616161 win calls=0 stores=0 msecs=1\n616161 win calls=0 stores=0 msecs=1\n"
                      "616161 win calls=0 stores=0 msecs=1\n");

  // Thirty times the lines take no more memory.
  const std::string run = "ASAN_OPTIONS=quarantine_size_mb=0 " + kovel + " solve >/dev/null";
  // The sanitizer's quarantine holds on to freed memory and would make the peak grow with the
  // number of lines, hence its size of 0.
  const long few = peakkib("yes '  616161  ' | head -n 10000 | " + run);
  const long many = peakkib("yes '  616161  ' | head -n 300000 | " + run);
  // A line is 11 bytes with its line feed, so the larger run reads 290,000 x 11 = 3,190,000 bytes
  // more, about 3,115 KiB. Holding the input would exceed the 2,048 KiB allowed here, while
  // ordinary variation fits within it.
  EXPECT_LT(many - few, 2048) << few << " KiB for 10,000 lines, " << many << " for 300,000";
}

// The shell can open a directory for reading, so kovel starts normally and the failure comes from
// its first read.
TEST(Solve, ReadErrorsAreReported) {
  const Outcome o = runshell(kovel + " solve < /");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "kovel: cannot read standard input: Is a directory\n");
}

// ------------------------------------------------------ the command line

TEST(CommandLine, WholeNumbersOnly) {
  // Command and option stand together in the first field, and the value is shell text: inner
  // quotes keep the blanks of ' 12' and '12 ' in the argument. The two ranges are tested just
  // outside their ends: 0 and 2147483648 (2^31) for --msecs, 0 and 1001 for --runs.
  const struct {
    const char* option;
    const char* value;
    const char* message;
  } cases[] = {
      {"limits --msecs", "010", "is not a whole number"},
      {"limits --msecs", "0x10", "is not a whole number"},
      {"limits --msecs", "+5", "is not a whole number"},
      {"limits --msecs", "' 12'", "is not a whole number"},
      {"limits --msecs", "'12 '", "is not a whole number"},
      {"limits --msecs", "1e3", "is not a whole number"},
      {"limits --msecs", "1.5", "is not a whole number"},
      {"limits --msecs", "abc", "is not a whole number"},
      {"limits --msecs", "\"$(printf '\\033[2J')\"", "\"\\x1b[2J\" is not a whole number"},
      {"limits --msecs", "0", "0 is out of range (1 to 2147483647)"},
      {"limits --msecs", "2147483648", "is out of range (1 to 2147483647)"},
      {"calibrate --runs", "010", "is not a whole number"},
      {"calibrate --runs", "0x10", "is not a whole number"},
      {"calibrate --runs", "+5", "is not a whole number"},
      {"calibrate --runs", "' 3'", "is not a whole number"},
      {"calibrate --runs", "'3 '", "is not a whole number"},
      {"calibrate --runs", "1e3", "is not a whole number"},
      {"calibrate --runs", "abc", "is not a whole number"},
      {"calibrate --runs", "0", "0 is out of range (1 to 1000)"},
      {"calibrate --runs", "1001", "1001 is out of range (1 to 1000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // Should the number be taken, a calibration starts: it is cut short.
    const Outcome o = runshell("timeout 10 " + kovel + " " + c.option + " " + c.value);
    // Status 2 marks a faulty command line, where 1 stands for input or output that failed. An
    // accepted --runs value would run into the timeout and give 124, so it cannot pass for a
    // refusal.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    expectsafemessages(o.err);
  }
  // The same table of expected limits serves both output forms, so text and JSON cannot drift
  // apart unnoticed.
  for (const LimitCase& c : LIMIT_CASES) {
    SCOPED_TRACE(c.msecs);
    const Outcome text = runshell(kovel + " limits --msecs " + std::to_string(c.msecs));
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, expectedlimits(c));

    const Outcome js = runshell(kovel + " limits --json --msecs " + std::to_string(c.msecs));
    EXPECT_EQ(js.status, 0);
    const json j = json::parse(js.out);
    EXPECT_EQ(j["msecs"], c.msecs);
    ASSERT_EQ(j["limits"].size(), 7u);
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(j["limits"][i]["nurses"], LIMIT_NURSES[i]);
      // The expected seconds are kept as text and converted here: the JSON must hold the number
      // that the decimal text denotes, within the few units in the last place that the macro
      // tolerates.
      EXPECT_DOUBLE_EQ(j["limits"][i]["seconds"].get<double>(), std::stod(c.seconds[i]));
    }
  }
  // The top of the range, 2^31 - 1, is itself accepted.
  EXPECT_EQ(runshell(kovel + " limits --msecs 2147483647").status, 0);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  // The messages are fragments, chosen to hold the word a user needs: the missing option, the
  // unknown command or the argument at fault. The first case runs kovel with no arguments at all.
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "a command is required"},
      {"limits", "--msecs is required"},
      {"solve --colour", "--colour"},
      {"frobnicate", "frobnicate"},
      {"compare", "compare needs at least one REPORT"},
      {"compare --markdown --json x.json", "excludes"},
      {"limits --msecs 5 -- 6", "unexpected arguments after --"},
      {"calibrate --output", "--output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = runshell(kovel + " " + c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    expectsafemessages(o.err);
  }
  // After -- everything is a position, even what looks like an option.
  const Outcome dashes = runshell(kovel + " solve 616161 -- -h --version");
  // The -- is not counted as an argument, so -h is number 2 and --version number 3. Read as
  // options they would have printed help or a version and given status 0.
  EXPECT_EQ(dashes.status, 1);
  EXPECT_EQ(dashes.out, "616161 win calls=0 stores=0 msecs=1\n");
  EXPECT_TRUE(contains(dashes.err, "argument 2: \"-h\": invalid character '-' at position 1")) << dashes.err;
  EXPECT_TRUE(contains(dashes.err, "argument 3: \"--version\"")) << dashes.err;
}

TEST(CommandLine, HelpAndVersionEverywhere) {
  const Outcome v = runshell(kovel + " --version");
  EXPECT_EQ(v.status, 0);
  EXPECT_TRUE(v.out.starts_with("kovel ")) << v.out;
  for (const char* cmd : {"solve", "calibrate", "limits", "compare"}) {
    SCOPED_TRACE(cmd);
    const Outcome help = runshell(kovel + " " + cmd + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, std::string("Usage: kovel ") + cmd)) << help.out;
    const Outcome version = runshell(kovel + " " + cmd + " --version");
    EXPECT_EQ(version.status, 0) << version.err;
    // The commands must print the same version text as the bare tool, byte for byte.
    EXPECT_EQ(version.out, v.out);
  }
  EXPECT_TRUE(contains(runshell(kovel + " --help").out, "Usage: kovel [OPTIONS]"));
}

TEST(CommandLine, OutputFailuresAreReported) {
  const char* commands[] = {"--help",         "--version",      "solve --help",
                            "limits --version", "compare --help", "limits --msecs 1000",
                            "limits --json --msecs 1000", "solve 616161"};
  for (const char* args : commands) {
    // Two ways to fail: /dev/full accepts the open and refuses the write for lack of space, while
    // >&- starts kovel with descriptor 1 closed. The system's reason differs between them, so the
    // check covers the text before it.
    for (const char* redirect : {">/dev/full", ">&-"}) {
      SCOPED_TRACE(std::string(args) + " " + redirect);
      const Outcome o = runshell(kovel + " " + args + " " + redirect);
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(o.err.starts_with("kovel: cannot write to standard output: ")) << o.err;
      EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    }
  }
  const Outcome piped = runshell(kovel + " solve >/dev/full", "616161\n14142424\n");
  EXPECT_EQ(piped.status, 1);
  // Two positions went in, yet there is a single message: the failure is not repeated for each
  // answer.
  EXPECT_EQ(piped.err, "kovel: cannot write to standard output: No space left on device\n");
}

// ------------------------------------------------------------ calibrate

TEST(Calibrate, EachRunIsAChildProcess) {
  // Kill the child that runs the search: the run is named with the signal.
  const Outcome o = runshell(
      kovel + " calibrate --runs 2 & p=$!; c=''; "
              "for i in $(seq 200); do c=$(pgrep -P $p); [ -n \"$c\" ] && break; sleep 0.05; done; "
              "kill -9 $c; wait $p");
  // The script starts kovel in the background, looks for its child up to 200 times at 0.05 s
  // intervals (about 10 s) and kills that child, not kovel. The closing wait passes kovel's own
  // status on, so 1 here is kovel's reaction to the lost run.
  EXPECT_EQ(o.status, 1);
  // No report is made from an incomplete set of runs.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "kovel: run 1 of 2 was killed by signal 9 (Killed)\n");
}

TEST(Calibrate, AChildThatFailsIsNamed) {
  const Outcome o = runshell(memorylimit(48) + kovel + " calibrate --runs 3");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The child inherits the memory limit and its error reaches the user behind the number of the
  // run. One message for three requested runs shows that the first failure ends the calibration.
  EXPECT_EQ(messages(o.err), "kovel: run 1 of 3 failed: cannot allocate the transposition table (66448552 bytes)\n");
}

TEST_F(TempDir, CalibrateRefusesAReportItCannotWrite) {
  const std::string report = dir + "/report.json";
  std::ofstream(report) << "kept\n";
  // Where the lock has no effect the write would succeed and the test would prove nothing, so it
  // is skipped.
  if (!lockdir()) GTEST_SKIP() << "cannot make a directory unwritable here";
  const Outcome o = runshell(kovel + " calibrate --runs 1 --output " + report);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The report itself exists; what fails is making a new file beside it, so the directory has to
  // be writable even to replace an old report.
  EXPECT_TRUE(contains(o.err, "cannot create a file in " + dir)) << o.err;
  EXPECT_EQ(slurp(report), "kept\n");

  const Outcome missing = runshell(kovel + " calibrate --output " + dir + "/no/such/dir/r.json");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "No such file or directory")) << missing.err;
}

// -------------------------------------------------------------- compare

TEST(Compare, TextWithRelativeSpeeds) {
  const Outcome o = runshell(kovel + " compare " + fixture("node-a.json") + " " + fixture("node-b.json") +
                             " " + fixture("laptop.json"));
  EXPECT_EQ(o.status, 0) << o.err;
  const auto got = lines(o.out);
  // A heading and three rows, in the order of the arguments; without --baseline the first report
  // is the reference.
  ASSERT_EQ(got.size(), 4u) << o.out;
  EXPECT_TRUE(got[0].starts_with("label")) << got[0];
  EXPECT_TRUE(got[1].starts_with("node-a ")) << got[1];
  EXPECT_TRUE(contains(got[1], "1.00x (baseline)")) << got[1];
  EXPECT_TRUE(contains(got[1], "stable")) << got[1];
  EXPECT_TRUE(contains(got[1], "410.13 s")) << got[1];  // 120 nurses at 21000 ms
  // The figure is a speed, not a time: 2.00x means half the baseline's time, and 0.50x for the
  // laptop below means twice as long.
  EXPECT_TRUE(contains(got[2], "2.00x")) << got[2];
  EXPECT_TRUE(contains(got[2], "huge-pages-always")) << got[2];
  EXPECT_TRUE(contains(got[3], "0.50x")) << got[3];
  EXPECT_TRUE(contains(got[3], "Apple M2 \\x1b[31m")) << got[3];
  // The CPU name in the laptop's report holds a raw ESC; it must appear as the four characters
  // \x1b and nowhere as the byte.
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);

  const Outcome b = runshell(kovel + " compare --baseline node-b " + fixture("node-a.json") + " " +
                             fixture("node-b.json") + " " + fixture("laptop.json"));
  EXPECT_EQ(b.status, 0) << b.err;
  const auto rows = lines(b.out);
  ASSERT_EQ(rows.size(), 4u);
  // With node-b as the reference the earlier speeds are divided by its 2.00: node-a becomes 1.00 /
  // 2.00 = 0.50 and the laptop 0.50 / 2.00 = 0.25. The rows keep the order of the arguments.
  EXPECT_TRUE(contains(rows[1], "0.50x")) << rows[1];
  EXPECT_TRUE(contains(rows[2], "1.00x (baseline)")) << rows[2];
  EXPECT_TRUE(contains(rows[3], "0.25x")) << rows[3];

  const Outcome none = runshell(kovel + " compare --baseline nobody " + fixture("node-a.json"));
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.err, "--baseline: no report has the label \"nobody\"")) << none.err;
}

TEST(Compare, MarkdownAndJson) {
  const std::string files = fixture("node-a.json") + " " + fixture("laptop.json");
  const Outcome md = runshell(kovel + " compare --markdown " + files);
  EXPECT_EQ(md.status, 0) << md.err;
  const auto got = lines(md.out);
  // The heading, the line of dashes below it and two rows.
  ASSERT_EQ(got.size(), 4u) << md.out;
  EXPECT_TRUE(contains(got[0], "| 30 nurses (s) |")) << got[0];
  EXPECT_TRUE(got[2].starts_with("| node-a | AMD EPYC 7763 64-Core Processor | 3 | 21000 |")) << got[2];
  EXPECT_TRUE(contains(got[2], "| 52.92 | 92.61 | 132.30 | 171.99 | 251.37 | 330.75 | 410.13 |")) << got[2];
  // A bare | would start a new cell and a bare < could open a tag, so both are escaped, as is the
  // [ that could begin a link.
  EXPECT_TRUE(got[3].starts_with("| laptop \\| &lt;Ann's&gt; | Apple M2 \\x1b\\[31m |")) << got[3];

  const Outcome js = runshell(kovel + " compare --json " + files);
  EXPECT_EQ(js.status, 0) << js.err;
  const json j = json::parse(js.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["label"], "node-a");
  EXPECT_EQ(j[0]["baseline"], true);
  // In JSON the label is unchanged: the Markdown escapes belong to that output alone.
  EXPECT_EQ(j[1]["label"], "laptop | <Ann's>");
  EXPECT_DOUBLE_EQ(j[1]["relative_speed"].get<double>(), 0.5);
  EXPECT_EQ(j[1]["warnings"], json::array({"unstable-runs"}));
}

TEST_F(TempDir, CompareNamesBrokenReportsAndShowsTheRest) {
  const std::string newer = dir + "/newer.json", notjson = dir + "/notes.txt", huge = dir + "/huge.json";
  json n = json::parse(slurp(fixture("node-a.json")));
  // The document stays valid JSON with all its fields, so the version number is the one thing to
  // refuse it for.
  n["version"] = 2;
  std::ofstream(newer) << n.dump();
  std::ofstream(notjson) << "hello\n";
  // The temporary stream creates the file before truncate() runs and lives to the end of the
  // expression, so its brace may be written after the file has grown. The size is 11 << 20 =
  // 11,534,336 bytes in either case, the number expected below.
  ASSERT_EQ(truncate((std::ofstream(huge) << "{", huge).c_str(), 11 << 20), 0);

  const Outcome o = runshell(kovel + " compare " + fixture("node-a.json") + " " +
                             fixture("broken-median.json") + " " + newer + " " + notjson + " " + huge +
                             " " + dir + "/missing.json " + fixture("node-b.json"));
  EXPECT_EQ(o.status, 1);
  const auto rows = lines(o.out);
  // Two of the seven files are sound: a heading and their two rows remain.
  ASSERT_EQ(rows.size(), 3u) << o.out;
  EXPECT_TRUE(rows[1].starts_with("node-a")) << rows[1];
  EXPECT_TRUE(rows[2].starts_with("node-b")) << rows[2];
  const auto err = lines(o.err);
  ASSERT_EQ(err.size(), 5u) << o.err;
  // The median is worked out again from the runs, 21000, and the 20000 stated in the file is
  // refused.
  EXPECT_EQ(err[0], "kovel: " + fixture("broken-median.json") +
                        ": summary.median: 20000 does not match the runs (21000)");
  EXPECT_EQ(err[1], "kovel: " + newer +
                        ": version: format version 2 is newer than this kovel reads (1); use a newer kovel");
  EXPECT_TRUE(err[2].starts_with("kovel: " + notjson + ": not JSON")) << err[2];
  EXPECT_EQ(err[3], "kovel: " + huge +
                        ": is 11534336 bytes, larger than any report (1048576 bytes at most); not read");
  EXPECT_TRUE(err[4].starts_with("kovel: " + dir + "/missing.json: cannot open")) << err[4];
}

TEST_F(TempDir, CompareDrawsAnSvgChartWholeOrNotAtAll) {
  const std::string svg = dir + "/chart.svg";
  const std::string files =
      fixture("node-a.json") + " " + fixture("node-b.json") + " " + fixture("laptop.json");
  const Outcome o = runshell(kovel + " compare --svg " + svg + " " + files);
  EXPECT_EQ(o.status, 0) << o.err;
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile(svg.c_str()), tinyxml2::XML_SUCCESS);
  int bars = 0, baselines = 0;
  for (const auto* g = doc.RootElement()->FirstChildElement("g"); g != nullptr;
       g = g->NextSiblingElement("g")) {
    const std::string cls = g->FirstChildElement("rect")->Attribute("class");
    // Groups whose rectangle has another class, such as the key to the colours, are passed over;
    // the class starts with "bar" for the reports' own bars.
    bars += cls.starts_with("bar");
    baselines += cls == "bar baseline";
  }
  EXPECT_EQ(bars, 3);
  EXPECT_EQ(baselines, 1);

  // A file size limit makes the write fail: the chart there is kept.
  const std::string before = slurp(svg);
  // Exceeding a file size limit also raises SIGXFSZ, which by default ends the process. Status 1
  // with a message therefore shows that kovel outlived the signal and handled the failed write.
  const Outcome small = runshell("ulimit -f 1; " + kovel + " compare --svg " + svg + " " + files);
  EXPECT_EQ(small.status, 1);
  EXPECT_TRUE(contains(small.err, "cannot write " + svg + ": File too large")) << small.err;
  EXPECT_EQ(slurp(svg), before);
  EXPECT_EQ(runshell("ls -A " + dir).out, "chart.svg\n") << "no temporary file is left";
}

// Each hostile file beside two good reports: the file is named with its
// fault, the good ones are still compared, and the status is 1.
TEST_F(TempDir, CompareSurvivesHostileReports) {
  const std::string good = slurp(fixture("node-a.json"));
  // The good text with `from` replaced by `to` at its first place.
  const auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A fixture that no longer holds the text has failed the check above; the unchanged text is
    // returned so that replace() is not called with npos, which would throw.
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  // The byte numbers count from 1, so the first byte after the good text is good.size() + 1. The
  // NUL case gives its length of 13 because the literal starts with a NUL and would otherwise be
  // empty; the count takes in the literal's closing NUL too.
  const struct {
    const char* name;
    std::string text;  // empty: made below
    std::string message;
  } cases[] = {
      {"overflow", edit("\"format\"", "\"extra\": 1e400, \"format\""),
       "extra: 1e400 is beyond the range of a number"},
      {"negative-overflow", edit("\"msecs\": 21000", "\"msecs\": -1e309"),
       "runs[0].msecs: -1e309 is beyond the range of a number"},
      {"long-integer", edit("\"median\": 21000", "\"median\": " + std::string(400, '9')),
       "summary.median: " + std::string(64, '9') + "... is beyond the range of a number"},
      {"duplicate-key", edit("\"format\"", "\"label\": \"x\", \"format\""),
       "label: the key appears twice in one object"},
      {"nul-garbage", good + std::string("\0{\"more\": 1}", 13),
       "not JSON at byte " + std::to_string(good.size() + 1) + ": a NUL byte"},
      {"trailing", good + "garbage",
       "not JSON at byte " + std::to_string(good.size() + 1) + ": more after the end of the document"},
      {"load-type", edit("0.12,", "\"0.12\","), "machine.load_average: must hold three numbers"},
      {"too-large", "", "is 1048577 bytes, larger than any report (1048576 bytes at most); not read"},
      {"fifo", "", "is a FIFO, not a regular file; not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".json";
    if (std::string(c.name) == "fifo") {
      // Opening a FIFO for reading blocks until there is a writer, so kovel has to find out the
      // file's type without waiting; the timeout below ends it if it hangs.
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);  // nobody ever writes it
    } else if (std::string(c.name) == "too-large") {
      std::ofstream(file) << good;
      // (1 << 20) + 1 = 1,048,577 bytes, one over the limit. The added bytes are NULs, so a report
      // that was parsed before its size was checked would be refused with a different message.
      ASSERT_EQ(truncate(file.c_str(), (1 << 20) + 1), 0);
    } else {
      std::ofstream(file, std::ios::binary) << c.text;
    }
    const Outcome o = runshell("timeout 20 " + kovel + " compare " + fixture("node-a.json") + " " +
                               file + " " + fixture("node-b.json"));
    EXPECT_EQ(o.status, 1);
    const auto rows = lines(o.out);
    ASSERT_EQ(rows.size(), 3u) << o.out;
    EXPECT_TRUE(rows[1].starts_with("node-a")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("node-b")) << rows[2];
    // The whole of standard error is compared: the faulty file gives one line, and the good files
    // beside it give none.
    EXPECT_EQ(o.err, "kovel: " + file + ": " + c.message + "\n");
  }
}

// The costliest shape a file within the size limit can take, read under a
// 100 MB address-space limit: refused for what it is, not for memory.
TEST_F(TempDir, CompareReadsAnyFileInBoundedMemory) {
  // The opening is 8 bytes long and each round adds 3, so the loop stops at 1,048,568 bytes with
  // 349,521 empty objects. The two closing characters make 1,048,570, which is 6 below the limit,
  // so the size check lets the file through to the parser.
  std::string costly = "{\"x\":[{}";
  while (costly.size() < (1 << 20) - 8) costly += ",{}";
  costly += "]}";
  const std::string file = dir + "/costly.json";
  std::ofstream(file) << costly;
  const Outcome o = runshell(memorylimit(100) + kovel + " compare " + file);
  EXPECT_EQ(o.status, 1);
  // The complaint about the missing field can come only after the document has been parsed, so the
  // limit was enough for all those objects.
  EXPECT_EQ(messages(o.err), "kovel: " + file + ": format: missing\nkovel: no report to compare\n");
}

TEST_F(TempDir, CompareNeverDestroysAnInput) {
  const std::string a = dir + "/a.json", b = dir + "/b.json", link = dir + "/chart-link.svg";
  std::ofstream(a) << slurp(fixture("node-a.json"));
  std::ofstream(b) << slurp(fixture("node-b.json"));
  ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
  // In the third case the chart's name was left out, so --svg takes a.json as its value and b.json
  // is the one report compared. Comparing paths finds nothing there; a.json has to be recognised
  // by its content.
  const struct {
    const char* name;
    std::string args, message;
  } cases[] = {
      {"the chart is a report", "--svg " + a + " " + a + " " + b,
       "--svg: " + a + " is one of the reports being compared (" + a + ")"},
      {"the chart links to a report", "--svg " + link + " " + a + " " + b,
       "--svg: " + link + " is one of the reports being compared (" + a + ")"},
      {"the chart's name forgotten", "--svg " + a + " " + b,
       "--svg: " + a + " holds a calibration report; name a chart file of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runshell(kovel + " compare " + c.args);
    // Such a command is refused as a usage error before a chart or table is written.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    // Read through the original name, which would also show damage done by way of the link.
    EXPECT_EQ(slurp(a), slurp(fixture("node-a.json")));
    EXPECT_EQ(slurp(b), slurp(fixture("node-b.json")));
  }
}

TEST_F(TempDir, CompareWritesThroughLinksAndDevices) {
  const std::string files = fixture("node-a.json") + " " + fixture("node-b.json");
  // A link is followed: its target gets the chart, the link stays.
  const std::string target = dir + "/chart.svg", link = dir + "/link.svg";
  std::ofstream(target) << "old\n";
  // The target is given relative to the link's own directory, so following it must not depend on
  // where kovel is started.
  ASSERT_EQ(symlink("chart.svg", link.c_str()), 0);
  EXPECT_EQ(runshell(kovel + " compare --svg " + link + " " + files).status, 0);
  EXPECT_TRUE(slurp(target).starts_with("<?xml")) << slurp(target);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  // lstat() looks at the link itself; a chart renamed over link.svg would have left a regular file
  // here.
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Standard output by name: the chart, then the table, in one file.
  const std::string out = dir + "/out.txt";
  const Outcome o = runshell(kovel + " compare --svg /dev/stdout " + files + " >" + out);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string both = slurp(out);
  EXPECT_TRUE(both.starts_with("<?xml")) << both.substr(0, 200);
  // Both parts go through one open file, so the table must follow the end of the chart. Writing
  // the chart from a second file position or replacing the file by name would overwrite or lose
  // one of them.
  EXPECT_TRUE(contains(both, "</svg>\nlabel ")) << both;
  ASSERT_EQ(lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // The checks above have already run by this point; without root the test is still reported as
  // skipped.
  if (geteuid() != 0) GTEST_SKIP() << "making a device file needs root";
  const std::string full = dir + "/full";
  // On Linux the character device 1, 7 is the one behind /dev/full: writes to it fail for lack of
  // space.
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
  const Outcome nospace = runshell(kovel + " compare --svg " + full + " " + files);
  EXPECT_EQ(nospace.status, 1);
  EXPECT_TRUE(contains(nospace.err, "kovel: cannot write " + full + ": No space left on device"))
      << nospace.err;
  ASSERT_EQ(lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still a device";
  const Outcome calibrate = runshell(kovel + " calibrate --runs 1 --label x\x01y --output " + full);
  EXPECT_EQ(calibrate.status, 2) << "a bad label is refused before any run";
}

// A report edited to hide its warnings is shown with what its data imply,
// and named.
TEST(Compare, AVerdictThatCannotBeEditedAway) {
  const Outcome o = runshell(kovel + " compare " + fixture("node-a.json") + " " +
                             fixture("edited-warnings.json"));
  // The row is shown with the derived warnings, but a report that disagrees with its own data
  // still makes the status 1.
  EXPECT_EQ(o.status, 1);
  const auto rows = lines(o.out);
  ASSERT_EQ(rows.size(), 3u) << o.out;
  EXPECT_TRUE(contains(rows[2], "unstable-runs,huge-pages-always,unoptimised-build")) << rows[2];
  EXPECT_EQ(o.err, "kovel: " + fixture("edited-warnings.json") +
                       ": the report leaves out warnings that its own runs, machine and build "
                       "imply: unstable-runs, huge-pages-always, unoptimised-build\n");
  const json j = json::parse(runshell(kovel + " compare --json " + fixture("edited-warnings.json")).out);
  // The JSON keeps the warnings that the file left out in a field of their own, so a program can
  // tell them from stated ones.
  EXPECT_EQ(j[0]["unstated_warnings"], json::array({"unstable-runs", "huge-pages-always", "unoptimised-build"}));
}

TEST(Compare, OutlierAmongTwins) {
  const std::string twins = fixture("twin-1.json") + " " + fixture("twin-2.json") + " " +
                            fixture("twin-3.json") + " " + fixture("twin-4.json");
  const Outcome o = runshell(kovel + " compare " + twins + " " + fixture("node-a.json"));
  // An outlier is a finding about a machine, not an error in its report, so the status stays 0.
  EXPECT_EQ(o.status, 0) << o.err;
  const auto rows = lines(o.out);
  ASSERT_EQ(rows.size(), 6u) << o.out;
  // Row 0 is the heading, so twin-4 is row 4 and node-a row 5. The comparison with i == 4 checks
  // both ways: twin-4 must be marked and the other four must not.
  for (int i = 1; i <= 5; i++)
    EXPECT_EQ(contains(rows[i], "outlier for its CPU"), i == 4) << rows[i];
  // Two twins are no group.
  const Outcome two = runshell(kovel + " compare " + fixture("twin-1.json") + " " + fixture("twin-4.json"));
  // Twin-4 is compared again but goes unmarked: with a single other machine there is no telling
  // which of the two is the odd one.
  EXPECT_FALSE(contains(two.out, "outlier")) << two.out;
}

TEST_F(TempDir, CompareNamesDuplicates) {
  // The second path takes a detour and differs as text, so the duplicate has to be recognised as a
  // file and not by its name.
  const std::string a = fixture("node-a.json"), again = fixtures + "/../fixtures/node-a.json";
  const Outcome twice = runshell(kovel + " compare " + a + " " + again);
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(lines(twice.out).size(), 2u) << twice.out;
  EXPECT_EQ(twice.err, "kovel: warning: " + again + " is the same file as " + a + "; compared once\n");

  // The same label on two files: said, and refused as a baseline.
  const std::string copy = dir + "/copy.json";
  // Equal content in a file of its own is not the same file: the copy gets its row below, and just
  // the shared label is warned about.
  std::ofstream(copy) << slurp(a);
  const Outcome labels = runshell(kovel + " compare " + a + " " + fixture("node-b.json") + " " + copy);
  EXPECT_EQ(labels.status, 0) << labels.err;
  EXPECT_EQ(lines(labels.out).size(), 4u) << labels.out;
  EXPECT_EQ(labels.err, "kovel: warning: the label \"node-a\" is on 2 reports: " + a + ", " + copy + "\n");
  const Outcome base = runshell(kovel + " compare --baseline node-a " + a + " " + copy);
  // Two reports could be meant by this baseline, so nothing is compared. Without --baseline the
  // same label was a mere warning.
  EXPECT_EQ(base.status, 1);
  EXPECT_EQ(base.out, "");
  EXPECT_TRUE(contains(base.err, "kovel: --baseline: the label \"node-a\" is on 2 reports (" + a + ", " +
                                     copy + "); give each machine a label of its own"))
      << base.err;
}

TEST(Calibrate, LabelsAreBoundedUtf8Text) {
  // The labels are shell text, too. Octal 351 is the byte 0xE9, which in UTF-8 must be followed by
  // further bytes, so caf and that byte fail at byte 4; in the last label the ESC follows one
  // letter and is byte 2. The 257 letters are one over the limit.
  const struct {
    std::string label, message;
  } cases[] = {
      {"''", "--label: the label is empty"},
      {std::string(257, 'x'), "--label: the label is 257 bytes long; at most 256 are allowed"},
      {"\"$(printf 'caf\\351')\"", "--label: the label is not UTF-8 text (byte 4)"},
      {"\"$(printf 'a\\033[2Jb')\"", "--label: the label holds a control character (\\x1b) at byte 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome o = runshell("timeout 10 " + kovel + " calibrate --runs 1 --label " + c.label);
    // The label is checked as part of the command line, hence status 2; a calibration that had
    // started would be cut off by the timeout with 124.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("kovel: " + c.message)) << o.err;
    expectsafemessages(o.err);
  }
}

}  // namespace
