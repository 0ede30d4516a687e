/*
 * Turns file errors, refusals to replace a file and lists of rejected ways of counting into
 * sentences for the user. Paths and system descriptions pass through printable, by way of
 * shown_path, errno_text and system_reason, before they are joined to a sentence. The builders
 * mostly switch on an enum and return a whole phrase from the matching case, with a general phrase
 * for what is left. read_error_message hands the kinds it has no words for to write_error_message,
 * and no_count_text wraps the list that passed_over_text joins. Nothing is printed or stored here;
 * the caller gets the text.
 */
#include "kovel/io/messages.h"

#include <cstring>

#include "kovel/text/escape.h"
#include "platform/cpuclock.h"

using platform::FileError;

// The result starts with a space so that callers can append it straight to a sentence. The command
// carries its own trailing space, so without one the text reads "(kovel --help", with no gap left
// over.
std::string help_hint(const std::optional<std::string>& command) {
  return " (kovel " + (command ? *command + " " : std::string()) + "--help shows the usage)";
}

std::string shown_path(std::string_view path) { return printable(path, Shown::Utf8); }

std::string errno_text(int error) { return printable(std::strerror(error), Shown::Utf8); }

// Takes the codes found in FileError and PassedOver, which the platform layer describes. Plain
// errno values go to errno_text, which asks strerror instead.
std::string system_reason(int code) {
  return printable(platform::system_error_text(code), Shown::Utf8);
}

// error.code is read only for the kinds whose sentence ends in a system reason; the others are
// complete without it.
std::string write_error_message(const FileError& error) {
  const std::string path = shown_path(error.path);
  switch (error.kind) {
    case FileError::Kind::EmptyName: return "the output file name is empty";
    case FileError::Kind::NamesDirectory: return path + " names a directory, not a file";
    case FileError::Kind::IsDirectory: return path + " is a directory";
    case FileError::Kind::CannotFollow:
      return "cannot follow " + path + ": " + system_reason(error.code);
    case FileError::Kind::CannotCreate:
      return "cannot create a file in " + shown_path(error.directory) + " for " + path + ": " +
             system_reason(error.code);
    case FileError::Kind::NoReader: return "cannot write " + path + ": it is a FIFO that nothing reads";
    case FileError::Kind::CannotList: return "cannot read the folder " + path + ": " + system_reason(error.code);
    // Here directory holds the destination of the move, while for CannotCreate it is the folder
    // where the new file was to be made.
    case FileError::Kind::CannotMove:
      return "cannot move " + path + " to " + shown_path(error.directory) + ": " + system_reason(error.code);
    case FileError::Kind::CannotRemove: return "cannot remove " + path + ": " + system_reason(error.code);
    default: return "cannot write " + path + ": " + system_reason(error.code);
  }
}

namespace {

// Other and values outside the enum share the last return. read_error_message deals with Other
// before it calls this, or the sentence would say "not a regular file" twice.
const char* special_name(platform::SpecialFile special) {
  switch (special) {
    case platform::SpecialFile::Fifo: return "a FIFO";
    case platform::SpecialFile::CharacterDevice: return "a character device";
    case platform::SpecialFile::BlockDevice: return "a block device";
    case platform::SpecialFile::Socket: return "a socket";
    case platform::SpecialFile::Pipe: return "a pipe";
    case platform::SpecialFile::Device: return "a device";
    case platform::SpecialFile::Other: break;
  }
  return "not a regular file";
}

}  // namespace

namespace {

// What messages call a file kovel makes.
struct MadeWords {
  const char* noun;     // "chart"
  const char* made;     // "a chart that kovel drew"
  const char* verb;     // "drew"
  const char* done;     // "drawn"
  const char* example;  // "compare --svg chart.svg REPORT..."
};

// The members point at string literals, so the struct can be copied and kept freely. Both receipt
// kinds share one set of words. The return after the switch has an empty example, which only the
// HoldsReport sentence would show.
MadeWords made_words(MadeKind kind) {
  switch (kind) {
    case MadeKind::Report:
      return {"report", "a calibration report", "wrote", "written", "calibrate --output report.json"};
    case MadeKind::Chart:
      return {"chart", "a chart that kovel drew", "drew", "drawn", "compare --svg chart.svg REPORT..."};
    case MadeKind::Page:
      return {"page", "a page that kovel made", "made", "made", "compare --html page.html REPORT..."};
    case MadeKind::Receipt:
    case MadeKind::ReceiptData:
      return {"receipt", "a receipt that kovel wrote", "wrote", "written", "compare --receipts DIR REPORT..."};
    case MadeKind::SolverRun:
      return {"run record", "a run record that kovel wrote", "wrote", "written",
              "run --record run.json --report REPORT --nurses N -- SOLVER"};
  }
  return {"file", "a file that kovel made", "made", "made", ""};
}

}  // namespace

std::string kept_file_message(const MadeFile& file, const std::string& path, Kept why,
                              const std::string& detail) {
  const MadeWords w = made_words(file.kind);
  const std::string name = std::string(file.option) + ": " + shown_path(path);
  const std::string hint = help_hint(file.command);
  // Two endings are prepared. IsInput and HoldsReport use this one, which does not suggest
  // removing the file, because it is an input or holds a report. The other cases use keep, which
  // offers removal as a way out.
  const std::string own = std::string("name a ") + w.noun + " file of its own";
  const std::string keep = "; name another file, or remove it first" + hint;
  switch (why) {
    case Kept::IsInput:
      return name + (file.kind == MadeKind::SolverRun ? " is a file the run reads" : " is one of the reports being compared") +
             " (" + detail + "); " + own + hint;
    case Kept::Unreadable:
      return name + " exists and cannot be read (" + detail + "), so it cannot be told from a report" + keep;
    case Kept::TooLarge: return name + " exists and is larger than any " + w.noun + keep;
    case Kept::Changed: return name + " is a " + w.noun + " that was changed since kovel " + w.verb + " it" + keep;
    case Kept::Unstamped:
      return name + " is a " + w.noun + " without kovel's digest (changed since kovel " + w.verb + " it, or " +
             w.done + " by an older kovel)" + keep;
    case Kept::HoldsReport: return name + " holds a calibration report; " + own + " (" + w.example + ")" + hint;
    // NotOurs leaves the switch for the sentence below it, which also serves a value that has no
    // case.
    case Kept::NotOurs: break;
  }
  return name + " exists and is not " + w.made + keep;
}

// limit is only quoted, not compared; the size was judged before the error got here. With a limit
// of 1000 and a size of 1500 the text is "is 1500 bytes, larger than any report (1000 bytes at
// most); not read".
std::string read_error_message(const FileError& error, std::size_t limit, const char* what) {
  const std::string most = " (" + std::to_string(limit) + " bytes at most)";
  switch (error.kind) {
    case FileError::Kind::CannotOpen: return "cannot open: " + system_reason(error.code);
    case FileError::Kind::CannotRead: return "cannot read: " + system_reason(error.code);
    case FileError::Kind::IsDirectory: return std::string("is a directory, not a ") + what;
    case FileError::Kind::NotRegular:
      if (error.special == platform::SpecialFile::Other) return "is not a regular file; not read";
      return std::string("is ") + special_name(error.special) + ", not a regular file; not read";
    case FileError::Kind::TooLarge:
      return "is " + std::to_string(error.size) + " bytes, larger than any " + what + most + "; not read";
    case FileError::Kind::GrewTooLarge:
      return std::string("is larger than any ") + what + most + "; not read further";
    // The remaining kinds get the wording of write errors, which names the path itself, unlike the
    // phrases above.
    default: return write_error_message(error);
  }
}

namespace {

std::string passed_over_words(const platform::PassedOver& p) {
  using Why = platform::PassedOver::Why;
  // Every way other than CgroupV1 is worded as v2. This matters only to NotMounted and
  // NotInHierarchy, the two cases that use the word.
  const char* hierarchy = p.way == platform::Accounting::CgroupV1 ? "v1 cpuacct" : "v2";
  switch (p.why) {
    case Why::NotAsked: return "asked to count without a cgroup";
    case Why::NotMounted: return std::string("no cgroup ") + hierarchy + " hierarchy is mounted";
    case Why::NotInHierarchy: return std::string("this process is in no cgroup of the ") + hierarchy + " hierarchy";
    case Why::CannotMake: return "a cgroup cannot be made in " + shown_path(p.where) + ": " + system_reason(p.error);
    case Why::TellsNoTime:
      // A job object has no cgroup folder to name, so it is answered before p.where is used.
      if (p.way == platform::Accounting::JobObject)
        return "the system tells no CPU time of the solver's processes; the wall time stands in for it";
      return "the cgroup made in " + shown_path(p.where) + " tells no CPU time";
    case Why::CannotJoin: return "the command could not be moved into its cgroup: " + system_reason(p.error);
    case Why::Refused: return "no task clock can be opened: " + system_reason(p.error);
  }
  return "";
}

}  // namespace

std::string passed_over_text(const std::vector<platform::PassedOver>& passed_over) {
  std::string out;
  // The separator depends on whether out is still empty, so two entries give "a; b" with nothing
  // before the first. The parentheses are needed: + binds tighter than ?:, and without them the
  // first entry's words would be dropped.
  for (const platform::PassedOver& p : passed_over) out += (out.empty() ? "" : "; ") + passed_over_words(p);
  return out;
}

// Expects at least one entry, since the parentheses around the list are written whatever it holds.
std::string no_count_text(const std::vector<platform::PassedOver>& passed_over) {
  return "no way of counting here sees every process of the solver (" + passed_over_text(passed_over) +
         "). Run kovel as root, in a cgroup delegated to you (systemd-run --user --scope -p Delegate=yes kovel "
         "run ...), or where a task clock may be opened (kernel.perf_event_paranoid 2 or less); or give "
         "--no-cgroup to count by the process tree, which misses the processes that a solver's process leaves "
         "for the system to reap";
}

