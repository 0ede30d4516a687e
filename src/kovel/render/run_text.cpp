/*
 * Turns a solver's run record, and the checks made of such records, into strings; it reads no file
 * and changes no record. The full record is put together from a limit part, an ending part and an
 * output part, in that order, and the one-line summary shares the ending phrase and the number
 * formats with it. Checks of many records come as an aligned table, as JSON or as CSV from the
 * same list. Text taken from a record is escaped on its way out, by a different helper for each
 * format, so a new field needs the helper of its format.
 */
#include "kovel/render/run_text.h"

#include <algorithm>
#include <cstdio>

#include "kovel/io/messages.h"
#include "kovel/render/render.h"
#include "kovel/report/write.h"
#include "kovel/text/join.h"
#include "kovel/text/utf8.h"
#include "kovel/text/wrap.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "platform/system.h"

namespace {

std::string secs(double s) { return grouped_hundredths(s) + " s"; }

// A figure in the shortest form that reads back as itself.
std::string reading_text(double v) { return format_number("%.15g", v); }

// Rounds to the nearest MiB: half a MiB (1 << 19) is added before the shift drops the remainder.
// So 1,572,864 bytes, one and a half MiB, give 2 MiB, and one byte less gives 1 MiB.
std::string mib(std::uint64_t bytes) { return grouped(static_cast<std::int64_t>((bytes + (1 << 19)) >> 20)) + " MiB"; }

// How the solver ended, in words.
std::string ending(const SolverRun& r) {
  // The phrase has no subject and no full stop, since run_summary and end_part each put "The
  // solver" or "the solver" before it and go on after it.
  std::string out;
  switch (r.end.how) {
    case Ending::Exited: out = "exited with status " + std::to_string(r.end.status.value_or(0)); break;
    case Ending::Signalled:
      out = "was ended by signal " + std::to_string(r.end.signal.value_or(0)) + " (" +
            printable(platform::signal_text(r.end.signal.value_or(0))) + ")";
      break;
    case Ending::ExitCode: {
      // The code is written as "0x" and eight hex digits, ten characters and the NUL, so 16 bytes
      // hold it. An exit code of 3221225477 reads 0xC0000005.
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(r.end.exit_code.value_or(0)));
      out = std::string("ended with exit code ") + code;
      break;
    }
    case Ending::Unknown: out = "ended"; break;
  }
  // With a cause, the phrase tells both why it was stopped and how it then ended, as in "reached
  // its CPU limit and exited with status 0".
  if (!r.end.stopped_by) return out;
  switch (*r.end.stopped_by) {
    case StopCause::CpuLimit: return "reached its CPU limit and " + out;
    case StopCause::WallLimit: return "reached its wall limit and " + out;
    case StopCause::MemoryLimit: return "went over its memory limit and " + out;
    case StopCause::Interrupted: return "was interrupted and " + out;
  }
  return out;
}

// The CPU limit comes first, then where it came from. A nurse count that the record lacks is
// written as 0 here, not left out.
std::string limit_words(const SolverRun& r) {
  switch (r.limit.source) {
    case LimitSource::Report:
      return secs(r.limit.cpu) + ", the report's for " + std::to_string(r.limit.nurses.value_or(0)) + " nurses";
    case LimitSource::Receipt:
      return secs(r.limit.cpu) + ", granted by the organiser's receipt for " + std::to_string(r.limit.nurses.value_or(0)) +
             " nurses";
    case LimitSource::Seconds: return secs(r.limit.cpu) + ", given as --seconds";
  }
  return secs(r.limit.cpu);
}

}  // namespace

// The clauses after the solver's ending are added only for what happened, each led by "; ", so a
// plain run stays short. The line has no line end; without a record path it names the option that
// keeps one.
std::string run_summary(const SolverRun& r, const std::optional<std::string>& record) {
  std::string out = "run: " + secs(r.used.cpu()) + " of CPU of a limit of " + secs(r.limit.cpu) + ", " +
                    secs(r.used.wall) + " wall; the solver " + ending(r);
  if (r.end.killed) out += "; processes that did not end when asked were killed";
  if (r.end.left_behind > 0) out += "; " + std::to_string(r.end.left_behind) + " process(es) it left running were ended";
  if (r.end.output_lost) out += "; its output could not all be passed on";
  out += record ? "; record: " + shown_path(*record) : "; no record kept (--record FILE keeps one)";
  return out;
}

namespace {

// The limit, what it came from and what happens at it.
std::string limit_part(const SolverRun& r) {
  std::string out = "Limit: " + limit_words(r);
  // The interval is told only when both of its ends are there, since one end alone would make no
  // range.
  if (r.limit.cpu_low && r.limit.cpu_high)
    out += " (from " + secs(*r.limit.cpu_low) + " to " + secs(*r.limit.cpu_high) + " by the interval)";
  out += "\n";
  // A limit taken from no report has no report file, and then this whole block is left out; a
  // missing start time reads "?".
  if (r.limit.report_file)
    out += "  under the report " + printable(*r.limit.report_file, Shown::Utf8) + " of \"" +
           printable(r.limit.report_label.value_or(""), Shown::Utf8) + "\", calibrated " +
           printable(r.limit.report_started.value_or("?")) + "\n  report sha256 " +
           printable(r.limit.report_sha256.value_or("")) + "\n";
  if (r.limit.wall) out += "  and a wall limit of " + secs(*r.limit.wall) + "\n";
  if (r.limit.memory) out += "  and a memory limit of " + mib(*r.limit.memory) + "\n";
  // A Windows Job Object's processes get no request to terminate.
  if (r.counting == Counting::JobObject || r.counting == Counting::WallTime)
    out += "  at a limit its processes are ended\n";
  else
    out += "  at a limit its processes are asked to terminate, and those still running " +
           format_number("%g", r.limit.grace) + " s later are killed\n";
  // Facts the machine did not give still leave a readable line: "CPU unknown" for the model, "?"
  // for the count of CPUs, and nothing at all for the memory.
  out += "Machine: " + printable(r.machine.cpu_model.value_or("CPU unknown"), Shown::Utf8) + ", " +
         (r.machine.logical_cpus ? std::to_string(*r.machine.logical_cpus) : std::string("?")) + " logical CPUs" +
         (r.machine.memory_bytes ? ", " + mib(*r.machine.memory_bytes) : std::string()) + "\n";
  for (const std::string& m : r.mismatches) out += "  differs from the report's: " + printable(m, Shown::Utf8) + "\n";
  // "Despite that" points at the mismatches, so this line has to stay after the loop that lists
  // them.
  if (r.forced) out += "  run with --force despite that\n";
  return out;
}

// What the way it was counted by can miss, the way read beside it, and
// the terminal's stops.
std::string watch_notes(const SolverRun& r) {
  std::string out;
  // The enum's value is the index into COUNTING_MISSES_TEXT, so the table must keep the enum's
  // order and have an entry for each value that gets here.
  if (r.counting_misses != CountingMisses::Nothing)
    out += std::string("That way can miss ") + COUNTING_MISSES_TEXT[static_cast<std::size_t>(r.counting_misses)] +
           ".\n";
  // The second way of counting is named whenever it was read, but a process that left is told only
  // where it counted more than zero; a missing figure is taken as zero.
  if (r.checked_by)
    out += std::string("A ") + word_of(*r.checked_by) + " was read beside it, for a process that leaves the cgroup" +
           (r.checked_more.value_or(0) > 0 ? ": one did, and it counted " + secs(*r.checked_more) + " more, which holds"
                                           : "") +
           ".\n";
  if (r.end.terminal_stops > 0)
    out += "The terminal stopped it with kovel " + std::to_string(r.end.terminal_stops) + " time(s), " +
           secs(r.end.terminal_stopped) + " in all.\n";
  return out;
}

// How it ended and what it used: asked to terminate, and killed only where
// a process outlived the grace.
std::string end_part(const SolverRun& r) {
  std::string out = "The solver " + ending(r) + ".\n";
  out += "Used: " + secs(r.used.cpu()) + " of CPU (" + secs(r.used.user) + " user, " + secs(r.used.system) +
         " system), " + secs(r.used.wall) + " wall";
  if (r.used.peak_memory) out += ", at most " + mib(*r.used.peak_memory) + " resident";
  out += ".\n";
  // Both the CPU reading at the stop and a cause are needed to tell of the request to terminate. A
  // kill is told inside that sentence, so the other branch serves only runs without it; otherwise
  // the kill would be told twice.
  if (r.used.cpu_at_stop && r.end.stopped_by) {
    out += "It was asked to terminate at " + secs(*r.used.cpu_at_stop) + " of CPU";
    out += r.end.killed ? "; a process outlived the grace of " + format_number("%g", r.limit.grace) + " s and was killed.\n"
                        : ", and ended within the grace.\n";
  } else if (r.end.killed) {
    out += "Some process outlived the grace period and was killed.\n";
  }
  if (r.end.left_behind > 0)
    out += std::to_string(r.end.left_behind) + " process(es) still running when the solver ended were ended with it.\n";
  // The watcher's own CPU time is given apart, so a reader does not add it to the solver's figure
  // above.
  out += std::string("Counted by ") + word_of(r.counting) +
         (r.counting_note.empty() ? "" : " (" + printable(r.counting_note) + ")") + "; the watcher itself used " +
         secs(r.used.watcher_cpu) + " of CPU, not charged to the solver.\n";
  out += watch_notes(r);
  if (!r.load.empty()) {
    // The highest sample is shown, not the mean. A sample with no reading counts as 0 and so
    // cannot raise it, though it is still in the number of samples: readings of 0.25, none and 0.4
    // give 0.4 over 3 samples.
    double most = 0;
    for (const LoadSample& s : r.load) most = std::max(most, s.others_busy.value_or(0));
    out += "Other programs kept at most " + percent_text(most) + " of the other CPUs' time busy (" +
           std::to_string(r.load.size()) + " samples).\n";
  }
  return out;
}

// Whether the solver printed nothing on its standard output: none of its
// bytes where they were counted, else no line.
bool printed_nothing(const SolverRun& r) {
  // A byte count decides alone when there is one: 5 bytes and no line recorded are still output,
  // and output_part then reports 0 lines.
  if (r.output.stdout_bytes) return *r.output.stdout_bytes == 0;
  return r.lines.empty() && r.lines_untimed == 0;
}

// Its output: the lines, those within the limit, and what it wrote.
std::string output_part(const SolverRun& r) {
  if (printed_nothing(r))
    return "Output: nothing on standard output. " + std::string(NOTHING_PRINTED) + "\n";
  // Only the first lines carry times; the rest are a bare count, so the total is the sum of the
  // two.
  const std::size_t lines = r.lines.size() + static_cast<std::size_t>(r.lines_untimed);
  // Counts timed lines only, and a time equal to the limit is within it. With a CPU limit of 100 s
  // and no wall limit, lines at 40, 100 and 100.01 s give 2 of 3. A wall limit, when set, must be
  // met as well.
  std::size_t within = 0;
  for (const LineAt& l : r.lines)
    if (l.cpu <= r.limit.cpu && (!r.limit.wall || l.wall <= *r.limit.wall)) within++;
  std::string out = "Output: " + std::to_string(lines) + " line(s) on standard output, " + std::to_string(within) +
                    " of them within the limit";
  // This is the last of the timed lines, so when some were only counted it need not be the last
  // one printed.
  if (!r.lines.empty())
    out += "; the last at " + secs(r.lines.back().cpu) + " of CPU, " + secs(r.lines.back().wall) + " wall";
  out += ".\n";
  if (r.lines_untimed > 0)
    out += "Lines after the first " + grouped(static_cast<std::int64_t>(r.lines.size())) + " were counted, not timed.\n";
  const SolverOutput& o = r.output;
  // The digest decides whether the stream is listed; the byte count is only filled in beside it,
  // as 0 if it is missing.
  if (o.stdout_sha256)
    out += "  standard output: " + grouped(std::int64_t(o.stdout_bytes.value_or(0))) + " bytes, sha256 " +
           printable(*o.stdout_sha256) + "\n";
  if (o.stderr_sha256)
    out += "  standard error: " + grouped(std::int64_t(o.stderr_bytes.value_or(0))) + " bytes, sha256 " +
           printable(*o.stderr_sha256) + "\n";
  if (r.end.output_lost) out += "The output could not all be passed on.\n";
  return out;
}

}  // namespace

std::string solver_run_text(const std::string& file, const SolverRun& r) {
  // Command arguments are separated by single spaces and not quoted, so an argument that holds a
  // space looks like two.
  std::string out = "Run record " + shown_path(file) + "\n\nCommand:";
  for (const std::string& a : r.command) {
    out += ' ';
    out += printable(a, Shown::Utf8);
  }
  out += "\n";
  for (const NamedFile& f : r.files)
    out += "  " + printable(f.path, Shown::Utf8) + "  sha256 " + printable(f.sha256) + "\n";
  out += "Started " + printable(r.started) + ", ended " + printable(r.ended) + ".\n\n";
  return out + limit_part(r) + "\n" + end_part(r) + output_part(r);
}

namespace {

// The three marks are padded to eight characters each, so the words of the findings start in one
// column.
const char* mark_text(Found mark) {
  switch (mark) {
    case Found::Ok: return "  ok    ";
    case Found::Fails: return "  FAILS ";
    case Found::Note: return "  note  ";
  }
  return "  ";
}

// The same marks as bare lower-case words, for the "mark" values of the JSON, which need no
// padding.
const char* mark_word(Found mark) {
  switch (mark) {
    case Found::Ok: return "ok";
    case Found::Fails: return "fails";
    case Found::Note: return "note";
  }
  return "";
}

}  // namespace

std::string check_run_text(const SolverRunCheck& check, const std::string& record, const std::string& report) {
  std::string out = shown_path(record) + (check.complies() ? " complies" : " does not comply") + " with " +
                    shown_path(report) + ":\n";
  for (const RunFinding& f : check.findings) out += mark_text(f.mark) + printable(f.words, Shown::Utf8) + "\n";
  return out;
}

namespace {

// Gives an empty string both for a record that could not be read and for one without a label, so a
// caller that must tell them from an empty label has to test first, as the JSON does.
std::string label_of(const CheckedRecord& c) {
  return c.run && c.run->limit.report_label ? *c.run->limit.report_label : "";
}

// Dereferences first_failure() once complies() is false, so it relies on a check that does not
// comply holding at least one finding that fails.
std::string verdict_words(const CheckedRecord& c) {
  if (c.check.complies()) return "complies";
  return "FAILS: " + c.check.first_failure()->words;
}

}  // namespace

std::string checked_records_text(const std::vector<CheckedRecord>& records) {
  const std::vector<std::string> heads = {"record", "label", "nurses", "limit", "CPU", ""};
  // The heads are row 0, so the row at index r belongs to records[r - 1]; the loop that prints
  // relies on this shift.
  std::vector<std::vector<std::string>> rows = {heads};
  for (const CheckedRecord& c : records) {
    const bool read = c.run.has_value();
    // The path and the label are cut to 40 and 24 columns, so one long value cannot push the
    // figures far to the right. A record that could not be read still gets its row, with "-" for
    // each figure.
    rows.push_back({cut_width(shown_path(c.record), 40), cut_width(printable(label_of(c), Shown::Utf8), 24),
                    read && c.run->limit.nurses ? std::to_string(*c.run->limit.nurses) : "-",
                    read ? secs(c.run->limit.cpu) : "-", read ? secs(c.run->used.cpu()) : "-",
                    c.check.complies() ? "complies" : "does not comply"});
  }
  // Widths are measured in display columns, not bytes, or a label with characters beyond ASCII
  // would put the columns after it out of line.
  std::vector<std::size_t> widths(heads.size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); i++) widths[i] = std::max(widths[i], display_width(row[i]));
  std::string out;
  for (std::size_t r = 0; r < rows.size(); r++) {
    std::string line;
    for (std::size_t i = 0; i < rows[r].size(); i++) {
      // The subtraction cannot go below zero, because the width is the largest over all the rows,
      // this one included.
      const std::string pad(widths[i] - display_width(rows[r][i]), ' ');
      // Columns 2 to 4 hold nurses, limit and CPU, and are padded on the left so that their ends
      // line up; the others are padded on the right, except the last.
      const bool right = i >= 2 && i <= 4;
      line += (i > 0 ? "  " : "") + (right ? pad + rows[r][i] : rows[r][i] + (i + 1 < rows[r].size() ? pad : ""));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    // The first failure gets a line of its own under the row and takes no part in the widths, so
    // long words do not stretch the table.
    if (r > 0 && !records[r - 1].check.complies())
      out += "  " + printable(verdict_words(records[r - 1]), Shown::Utf8) + "\n";
  }
  const auto failing =
      std::count_if(records.begin(), records.end(), [](const CheckedRecord& c) { return !c.check.complies(); });
  // The verb follows the number that fail, not the total: "1 of 3 records does", "0 of 3 records
  // do".
  out += "note: " + std::to_string(failing) + " of " + std::to_string(records.size()) + " records " +
         (failing == 1 ? "does" : "do") +
         " not comply; a record is the contestant's own, and a referee's run is what proves a time\n";
  return out;
}

// Numbers go out unrounded and without units, and what is not known is null, so an empty label
// differs from none. Strings are put in as they are, since escaping is left to the last step over
// the whole text.
std::string checked_records_json(const std::vector<CheckedRecord>& records) {
  Document list = Document::array();
  for (const CheckedRecord& c : records) {
    Document findings = Document::array();
    for (const RunFinding& f : c.check.findings) findings.push_back({{"mark", mark_word(f.mark)}, {"words", f.words}});
    const bool read = c.run.has_value();
    list.push_back({{"record", c.record},
                    {"report", c.report ? Document(*c.report) : Document(nullptr)},
                    {"label", read && c.run->limit.report_label ? Document(label_of(c)) : Document(nullptr)},
                    {"nurses", read && c.run->limit.nurses ? Document(*c.run->limit.nurses) : Document(nullptr)},
                    {"limit_s", read ? Document(c.run->limit.cpu) : Document(nullptr)},
                    {"cpu_s", read ? Document(c.run->used.cpu()) : Document(nullptr)},
                    {"complies", c.check.complies()},
                    {"findings", findings}});
  }
  return json_shown_safely(dump_json(Document{{"records", list}})) + "\n";
}

// A value that is not known is an empty field, never "-" as in the table. The figures are written
// without grouping or a unit, so a program can read them as numbers.
std::string checked_records_csv(const std::vector<CheckedRecord>& records) {
  std::string out = "record,report,label,nurses,limit_s,cpu_s,complies,failures\r\n";
  for (const CheckedRecord& c : records) {
    // Only findings that fail are kept, joined by "; " into one field, so the row keeps its eight
    // columns however many there are; a record with no failure leaves the field empty.
    std::vector<std::string> failures;
    for (const RunFinding& f : c.check.findings)
      if (f.mark == Found::Fails) failures.push_back(f.words);
    const bool read = c.run.has_value();
    out += csv_field(c.record) + "," + csv_field(c.report.value_or("")) + "," + csv_field(label_of(c)) + "," +
           (read && c.run->limit.nurses ? std::to_string(*c.run->limit.nurses) : "") + "," +
           (read ? reading_text(c.run->limit.cpu) : "") + "," + (read ? reading_text(c.run->used.cpu()) : "") + "," +
           (c.check.complies() ? "true" : "false") + "," + csv_field(join(failures, "; ")) + "\r\n";
  }
  return out;
}
