// kovel calibrate as a user runs it, in seconds: runs in child processes
// that fail or are killed, reports that cannot be written, labels refused
// before any run. The full calibrations are in kovel_full_test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>

#include "kovel/text/escape.h"
#include "kovelrun.h"
#include "testutil.h"

namespace {

using namespace kovelrun;

TEST(Calibrate, EachRunIsAChildProcess) {
  // Kill the child that runs the search: the run is named with the signal.
  const Outcome o = runshell(
      kovel + " calibrate --runs 2 & p=$!; c=''; "
              "for i in $(seq 200); do c=$(pgrep -P $p); [ -n \"$c\" ] && break; sleep 0.05; done; "
              "kill -9 $c; wait $p");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "kovel: run 1 of 2 was killed by signal 9 (Killed)\n");
}

TEST(Calibrate, AChildThatFailsIsNamed) {
  const Outcome o = runshell(memory_limit(48) + kovel + " calibrate --runs 3");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(messages(o.err), "kovel: run 1 of 3 failed: cannot allocate the transposition table (66448552 bytes)\n");
}

// --strict turns warnings into status 3, never a failure into one.
TEST(Calibrate, StrictKeepsAFailureAFailure) {
  const Outcome o = runshell(memory_limit(48) + kovel + " calibrate --runs 1 --strict");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
}

TEST_F(TempDir, CalibrateRefusesAReportItCannotWrite) {
  const Outcome missing = runshell(kovel + " calibrate --output " + dir + "/no/such/dir/r.json");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "No such file or directory")) << missing.err;
  // A device that refuses every write is known before minutes of runs (a
  // run would take far longer than the limit here).
  const Outcome full = runshell("timeout 10 " + kovel + " calibrate --runs 1 --output /dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "kovel: cannot write /dev/full: No space left on device\n");
  // So is a FIFO that nothing reads.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Outcome unread = runshell("timeout 10 " + kovel + " calibrate --runs 1 --output " + fifo);
  EXPECT_EQ(unread.status, 1);
  EXPECT_EQ(unread.err, "kovel: cannot write " + fifo + ": it is a FIFO that nothing reads\n");

  const std::string report = dir + "/report.json", kept = slurp(fixture("node-a.json"));
  std::ofstream(report) << kept;
  if (!lockdir()) GTEST_SKIP() << "cannot make a directory unwritable here";
  const Outcome o = runshell(kovel + " calibrate --runs 1 --output " + report);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(contains(o.err, "cannot create a file in " + dir)) << o.err;
  EXPECT_EQ(slurp(report), kept);
}

// --output replaces only an empty file or a calibration report: anything
// else is a usage error before any run, and the file is kept. (A run that
// would pass the check fails at once here, for want of memory.)
TEST_F(TempDir, CalibrateReplacesOnlyAnEmptyFileOrAReport) {
  const struct {
    const char* name;
    std::string text;
    int status;
  } cases[] = {
      {"source.cpp", "int main() { return 0; }\n", 2},
      {"other.json", "{\"format\": \"hyperfine\"}", 2},
      {"list.json", "[1, 2]", 2},
      {"empty.json", "", 1},
      {"received.json", slurp(fixture("node-b.json")), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name;
    std::ofstream(file) << c.text;
    const Outcome o = runshell(memory_limit(48) + kovel + " calibrate --runs 1 --output " + file);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status == 2) {
      EXPECT_EQ(o.err, "kovel: --output: " + file +
                           " exists and is not a calibration report; name another file, or remove it first "
                           "(kovel calibrate --help shows the usage)\n");
    }
    EXPECT_EQ(slurp(file), c.text);
  }
}

TEST(Calibrate, LabelsAreBoundedUtf8Text) {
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
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("kovel: " + c.message)) << o.err;
    EXPECT_TRUE(contains(o.err, "(kovel calibrate --help shows the usage)\n")) << o.err;
    expect_safe_messages(o.err);
  }
}

// The progress line on a terminal: erased when the calibration is
// interrupted, and never drawn for a terminal that cannot erase a line or
// with --quiet. Each calibration is interrupted once its run's child has
// started (and, where it is drawn, once the progress line is on the
// terminal), however long the machine takes to get there.
TEST_F(TempDir, TheProgressLineOnATerminal) {
  const auto interrupted = [&](const std::string& term, const std::string& flags,
                               const std::string& label) {
    const std::string log = dir + "/" + label + ".log";
    const std::string calibrate = "'^" + kovel + " calibrate .*--label " + label + "$'";
    const std::string shown = flags.empty() && term == "xterm" ? " && grep -q 'run 1 of 1' " + log : "";
    const Outcome o = runshell(
        "timeout 200 script -qfec \"TERM=" + term + " " + kovel + " calibrate --runs 1 " + flags +
        " --label " + label + "\" " + log + " >/dev/null 2>&1 & s=$!; "
        "for i in $(seq 1200); do p=$(pgrep -o -f -- " + calibrate + ") && "
        "pgrep -P \"$p\" >/dev/null" + shown + " && break; sleep 0.1; done; "
        "pkill -INT -o -f -- " + calibrate + "; wait $s");
    EXPECT_EQ(o.status, 130) << "ended by the interrupt";
    const std::string text = slurp(log);
    const std::size_t from = text.find('\n') + 1, to = text.rfind("\nScript done");
    return from < to && to != std::string::npos ? text.substr(from, to - from) : text;
  };
  const std::string drawn = interrupted("xterm", "", "drawn");
  EXPECT_TRUE(contains(drawn, "run 1 of 1: ")) << drawn;
  EXPECT_TRUE(drawn.ends_with("\r\x1b[K")) << printable(drawn);
  for (const auto& [term, flags] : {std::pair{"dumb", ""}, std::pair{"xterm", "--quiet"}}) {
    const std::string plain = interrupted(term, flags, std::string("plain") + term);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << term << " " << flags << ": " << printable(plain);
    EXPECT_FALSE(contains(plain, "run 1 of 1")) << plain;
  }
}

TEST(Calibrate, ABadLabelIsRefusedBeforeAnyRun) {
  // Even with a report file named, nothing is run or written.
  const Outcome o = runshell("timeout 10 " + kovel + " calibrate --runs 1 --label x\x01y --output /dev/full");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("kovel: --label: ")) << o.err;
}

}  // namespace
