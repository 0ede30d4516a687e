// kovel's command line: whole numbers read strictly, usage errors in one
// line each, help and version in every command, and output failures.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "kovelrun.h"
#include "testutil.h"

namespace {

using namespace kovelrun;

// Each row is run as a shell command of its own, since the rules concern what a user can type. The
// two integer options get much the same malformed spellings (leading zero, hex, sign, blanks,
// exponent), so their reading cannot drift apart; the later rows cover options that contradict
// each other and the percentage.
TEST(CommandLine, WholeNumbersOnly) {
  const struct {
    // Starts with the command and ends with the option under test, because the value is appended
    // after a space. Options in between set up a conflict: "calibrate --max-runs 6 --min-runs"
    // with "8" makes the minimum exceed the maximum.
    const char* option;
    // Shell text, not the final argument: a value with blanks or control bytes needs its own
    // quotes. "' 12'" reaches kovel as a blank and 12, and the printf row as a real escape byte,
    // which the message must show as the visible characters \x1b.
    const char* value;
    // A fragment looked for anywhere in the error text, so a row can be as loose or as exact as
    // its case needs.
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
      {"calibrate --runs", "Auto", "is not a whole number"},
      {"calibrate --runs 5 --min-runs", "3", "--min-runs goes with --runs auto, not with --runs 5"},
      {"calibrate --runs 5 --precision", "2", "--precision goes with --runs auto"},
      {"calibrate --min-runs", "1", "--min-runs: 1 is out of range (2 to 1000)"},
      {"calibrate --max-runs", "1001", "--max-runs: 1001 is out of range (2 to 1000)"},
      {"calibrate --max-runs 6 --min-runs", "8", "--min-runs 8 is more than --max-runs 6"},
      {"calibrate --max-runs", "5", "--min-runs 6 is more than --max-runs 5"},
      {"calibrate --precision", "0", "--precision: 0 is out of range (above 0, up to 100)"},
      {"calibrate --precision", "100.5", "out of range"},
      {"calibrate --precision", "1%", "\"1%\" is not a percentage"},
      {"calibrate --precision", ".5", "is not a percentage"},
      {"calibrate --precision", "5.", "is not a percentage"},
      {"calibrate --precision", "-1", "is not a percentage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // Should the number be taken, a calibration starts: it is cut short.
    const Outcome o = runshell("timeout 10 " + kovel + " " + c.option + " " + c.value);
    // A usage error is 2. If a bad value were accepted and a calibration began, timeout would end
    // it after ten seconds with its own status, 124, so a run cut short cannot pass for a refusal.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    // The hint has to point at the command in use. Cutting the option text at its first blank
    // gives that command: "calibrate --runs 5 --min-runs" becomes "calibrate", so "calibrate
    // --help shows the usage)" is expected.
    EXPECT_TRUE(contains(o.err, std::string(c.option).substr(0, std::string(c.option).find(' ')) +
                                    " --help shows the usage)"))
        << o.err;
    expect_safe_messages(o.err);
  }
}

// Runs whole command lines that must be refused on their arguments alone. There is no time limit
// here, unlike the test above, so a row added to the table must be one that kovel rejects before
// it starts any work.
TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  const struct {
    // Pasted after "kovel " as shell text. The empty first row runs kovel bare, while '' inside a
    // row is a real argument of length zero, which must be told apart from a value left out.
    const char* args;
    // A fragment of the error line. Where it carries on into "(kovel solve --help", it also proves
    // that no suggestion was made, as "; did you mean" would stand between the unknown word and
    // the parenthesis.
    const char* message;
  } cases[] = {
      {"", "a command is required"},
      {"limits", "--msecs is required"},
      {"compare", "compare needs at least one report FILE (kovel compare --help shows the usage)"},
      {"compare --markdown --json x.json", "--markdown, --json and --csv cannot be given together"},
      {"compare --csv --json x.json", "cannot be given together"},
      {"limits --msecs 5 -- 6", "unexpected arguments after --"},
      {"calibrate --output", "--output needs a value: FILE (kovel calibrate --help shows the usage)"},
      {"calibrate --runs", "--runs needs a value: auto|N"},
      {"show", "show needs a report FILE (kovel show --help shows the usage)"},
      {"show a.json b.json", "unexpected argument \"b.json\" (kovel show --help"},
      {"show --verbose", "unknown option --verbose (kovel show --help"},
      {"show -- a.json b.json", "show takes one report FILE (kovel show --help"},
      {"limits --msecs 5 extra", "unexpected argument \"extra\" (kovel limits --help"},
      {"calibrate --output a.json b.json c.json", "unexpected argument \"b.json\" (kovel calibrate --help"},
      {"limits --msecs 5 --first --second", "unknown option --first (kovel limits --help"},
      {"-x", "unknown option -x (kovel --help shows the usage)"},
      // A slip of a key or two, or the start of a name, gets a suggestion;
      // nothing near gets none.
      {"comapre", "unknown command \"comapre\"; did you mean compare?"},
      {"cal", "unknown command \"cal\"; did you mean calibrate?"},
      {"sovle 4", "did you mean solve?"},
      {"--verison", "unknown option --verison; did you mean --version?"},
      {"compare --base x a.json", "unknown option --base; did you mean --baseline?"},
      {"calibrate --lable=x", "unknown option --lable; did you mean --label?"},
      {"solve --colour", "unknown option --colour (kovel solve --help shows the usage)"},
      {"frobnicate", "unknown command \"frobnicate\" (kovel --help lists the commands)"},
      // Two slips in a four-letter word are too far for a suggestion.
      {"xhox", "unknown command \"xhox\" (kovel --help lists the commands)"},
      // An option given twice is named as such, not as one that lacks its
      // value; an empty value is a value, and wrong.
      {"calibrate --runs 6 --runs 7", "--runs was given twice; give it once (kovel calibrate --help"},
      {"compare --html a.html --html=b.html x.json", "--html was given twice; give it once"},
      {"calibrate --precision ''", "--precision: \"\" is not a percentage"},
      {"calibrate --max-runs ''", "--max-runs: \"\" is not a whole number"},
      {"compare --min-version '' x.json", "--min-version: \"\" is not a whole number"},
      // An empty file's name, for a report read or a file made.
      {"show ''", "the report FILE: the file's name is empty (kovel show --help"},
      {"show '' --", "the report FILE: the file's name is empty"},
      {"show -- ''", "the report FILE: the file's name is empty"},
      {"compare x.json ''", "a report FILE: the file's name is empty (kovel compare --help"},
      {"compare --html '' x.json", "--html: the file's name is empty"},
      {"compare --svg '' x.json", "--svg: the file's name is empty"},
      {"calibrate --output ''", "--output: the file's name is empty (kovel calibrate --help"},
      // One standard output, and one file for one output.
      {"compare --svg - --html - x.json", "--svg - and --html - would both write to standard output"},
      {"compare --svg - --json x.json", "--svg - writes the chart to standard output, where --markdown"},
      {"compare --svg out.html --html out.html x.json",
       "--svg and --html both name out.html; give the chart and the page a file each"},
      {"compare --min-version 0 x.json", "--min-version: 0 is out of range (1 to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = runshell(kovel + " " + c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    expect_safe_messages(o.err);
  }
  // After -- a report may be named like an option.
  const Outcome report = runshell("cd " + fixtures + " && cp node-a.json /tmp/-kovel-cli.json && " + kovel +
                                  " show -- /tmp/-kovel-cli.json; rm -f /tmp/-kovel-cli.json");
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_TRUE(contains(report.out, "Report /tmp/-kovel-cli.json")) << report.out;
  // After -- everything is a position, even what looks like an option.
  const Outcome dashes = runshell(kovel + " solve 616161 -- -h --version");
  // Two of the three positions are invalid, so the status is 1, a failed run rather than a usage
  // error; the valid one is still solved and printed.
  EXPECT_EQ(dashes.status, 1);
  // The whole line can be compared, time included, because this position is decided with no search
  // calls and its time is given as 1.
  EXPECT_EQ(dashes.out, "616161 win calls=0 stores=0 msecs=1\n");
  // Arguments are counted from 1 without the -- itself: 616161 is argument 1, so -h is argument 2
  // and --version argument 3. Characters within a position count from 1 as well.
  EXPECT_TRUE(contains(dashes.err, "argument 2: \"-h\": invalid character '-' at position 1")) << dashes.err;
  EXPECT_TRUE(contains(dashes.err, "argument 3: \"--version\"")) << dashes.err;
}

// The output of the plain --version is kept as the reference that the other ways of asking must
// match exactly.
TEST(CommandLine, HelpAndVersionEverywhere) {
  const Outcome v = runshell(kovel + " --version");
  EXPECT_EQ(v.status, 0);
  EXPECT_TRUE(v.out.starts_with("kovel ")) << v.out;
  // Both limits and compare are usage errors without their required arguments, as the table above
  // shows. Status 0 here therefore means that --help and --version are answered before anything
  // required is missed.
  for (const char* cmd : {"solve", "calibrate", "limits", "compare"}) {
    SCOPED_TRACE(cmd);
    const Outcome help = runshell(kovel + " " + cmd + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, std::string("Usage: kovel ") + cmd)) << help.out;
    const Outcome version = runshell(kovel + " " + cmd + " --version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, v.out);
  }
  EXPECT_TRUE(contains(runshell(kovel + " --help").out, "Usage: kovel [OPTIONS] COMMAND\n"));
  EXPECT_EQ(runshell(kovel + " -V").out, v.out);
}

// Help that reads well: placeholders that say what goes there, nothing
// that runs into a description, 80 columns, and the exit statuses.
TEST(CommandLine, HelpReadsWell) {
  // The empty name stands for kovel's own help; the extra blank it leaves in the command means
  // nothing to the shell.
  for (const std::string cmd : {"", "solve", "calibrate", "limits", "compare", "show"}) {
    SCOPED_TRACE(cmd);
    const Outcome help = runshell(kovel + " " + cmd + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_FALSE(contains(help.out, "TEXT")) << help.out;
    EXPECT_FALSE(contains(help.out, "Excludes")) << help.out;
    // The size is in bytes, so a character outside ASCII counts for more than the one column it
    // takes.
    for (const std::string& line : lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
    if (!cmd.empty()) {
      EXPECT_TRUE(contains(help.out, "Exit status:\n  0  done\n")) << help.out;
      // Two blanks before the name matter: the usage line has a single blank before "kovel", so it
      // cannot stand in for an example.
      EXPECT_TRUE(contains(help.out, "  kovel " + cmd)) << "an example: " << help.out;
    }
  }
  const Outcome calibrate = runshell(kovel + " calibrate --help");
  for (const char* option : {"--runs auto|N", "--min-runs N", "--max-runs N", "--precision PCT"})
    EXPECT_TRUE(contains(calibrate.out, option)) << calibrate.out;
  EXPECT_TRUE(contains(calibrate.out, "  3  with --strict")) << calibrate.out;
  std::string words;  // the help's words, each once spaced, as wrapping leaves them
  // Runs of white space shrink to one blank, and leading ones vanish, so a phrase broken over two
  // indented lines can still be found. The cast is needed because isspace is undefined for a
  // negative char.
  for (const char c : calibrate.out)
    if (!std::isspace(static_cast<unsigned char>(c)) || (!words.empty() && words.back() != ' '))
      words += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  EXPECT_TRUE(contains(words, "from about 2 1/2 to 5 minutes")) << calibrate.out;
  EXPECT_TRUE(contains(runshell(kovel + " limits --help").out, "--msecs MS")) ;
  EXPECT_TRUE(contains(runshell(kovel + " compare --help").out, "--baseline LABEL"));
  // A narrow terminal: every line fits, and a description carries on under
  // its own column.
  const Outcome narrow = runshell("COLUMNS=50 " + kovel + " compare --help");
  for (const std::string& line : lines(narrow.out)) EXPECT_LE(line.size(), 50u) << line;
  // The option takes 20 columns with its blanks and the first piece of text 30, which fills the 50
  // exactly; a limit off by one would break the line elsewhere.
  EXPECT_TRUE(contains(narrow.out, "  --baseline LABEL  Label of the report the others\n"
                                   "                    are compared with"))
      << narrow.out;
  // Narrower still: a description continues under its own column, never at
  // the margin, while ten columns are left for it.
  const Outcome thirty = runshell("COLUMNS=30 " + kovel + " compare --help");
  // The option text is 18 wide and reaches past the description's column at 16, so the description
  // begins on the next line. That leaves 14 columns: "Label of the" takes 12, and "report" no
  // longer fits.
  EXPECT_TRUE(contains(thirty.out, "  --baseline LABEL\n                Label of the\n                report the\n"))
      << thirty.out;
  // Stays true once the "Options:" heading is met, so the usage and description above it are not
  // held to the indent.
  bool in_options = false;
  for (const std::string& line : lines(thirty.out)) {
    in_options = in_options || line == "Options:";
    // Headings and empty lines are exempt, since they rightly start at the margin.
    if (in_options && line != "Options:" && !line.empty() && !line.starts_with("Exit status") &&
        !line.starts_with("Examples")) {
      EXPECT_TRUE(line.starts_with("  ")) << "a line at the margin: " << line;
    }
    // Comes after the check, which exempts the heading itself; the example lines below it are not
    // examined.
    if (line.starts_with("Examples")) break;
  }
}

// /dev/full can be opened but refuses each write, while >&- leaves kovel with no standard output
// at all. Both must end in status 1, even for help and version, so that a script does not take
// lost output for success.
TEST(CommandLine, OutputFailuresAreReported) {
  const char* commands[] = {"--help",         "--version",      "solve --help",
                            "limits --version", "compare --help", "limits --msecs 1000",
                            "limits --json --msecs 1000", "solve 616161"};
  for (const char* args : commands) {
    for (const char* redirect : {">/dev/full", ">&-"}) {
      SCOPED_TRACE(std::string(args) + " " + redirect);
      const Outcome o = runshell(kovel + " " + args + " " + redirect);
      EXPECT_EQ(o.status, 1);
      // The reason after the colon differs between the two redirections, so just the start is
      // compared.
      EXPECT_TRUE(o.err.starts_with("kovel: cannot write to standard output: ")) << o.err;
      EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
    }
  }
  const Outcome piped = runshell(kovel + " solve >/dev/full", "616161\n14142424\n");
  EXPECT_EQ(piped.status, 1);
  // Two positions are given, but the exact comparison allows a single message for the lost output,
  // not one for each.
  EXPECT_EQ(piped.err, "kovel: cannot write to standard output: No space left on device\n");
}

// On a terminal, a message longer than its width is wrapped at spaces, its
// lines hanging under the message; elsewhere it is one line, for scripts.
TEST(CommandLine, MessagesWrapToTheTerminal) {
  const std::string args = " compare --baseline nobody " + fixtures + "/node-a.json " + fixtures + "/twin-1.json";
  // script runs kovel on a pseudo-terminal that stty makes 60 columns wide. What a terminal shows
  // mixes both output streams, so the error message is found in tty.out.
  const Outcome tty = runshell("script -qec \"stty cols 60; " + kovel + args + "\" /dev/null");
  const auto shown = lines(tty.out);
  // Fewer than two lines would mean that nothing was wrapped; the test stops here because the
  // first line is read next.
  ASSERT_GE(shown.size(), 2u) << tty.out;
  EXPECT_TRUE(shown[0].starts_with("kovel: --baseline: no report has the label \"nobody\"")) << tty.out;
  for (std::size_t i = 0; i < shown.size(); i++) {
    std::string line = shown[i];
    // The terminal turns each newline into a carriage return and newline. Without this, a line
    // that fills all 60 columns would measure 61.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 60u) << line;
    if (i > 0) {
      // Seven blanks, the length of "kovel: ", put the later lines under the start of the message.
      EXPECT_TRUE(line.empty() || line.starts_with("       ")) << line;
    }
  }
  // The same arguments without a terminal, so the one difference between the two runs is where the
  // message goes.
  const Outcome file = runshell(kovel + args);
  EXPECT_EQ(lines(file.err).size(), 1u) << file.err;
}

}  // namespace
