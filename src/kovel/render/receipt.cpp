/*
 * Turns one decided row, or one report that was left out, into what its sender gets back: a plain
 * text, or a Receipt of fields that can be printed later without the Comparison. Both forms draw
 * on the same helpers, to_dos and closing for a compared row, left_out_label and sender_reason for
 * a left-out one, so a change to the advice reaches both. The decision, its reasons and the
 * granted figure arrive settled in the row; nothing here decides again. Text from outside goes
 * through printable as it is written out, while a Receipt's own label, file and reasons stay as
 * they came until receipt_shown prints them.
 */
#include "kovel/render/receipt.h"

#include <algorithm>

#include "driver/benchmark_definition.h"
#include "kovel/io/made_file.h"
#include "kovel/render/advice.h"
#include "kovel/report/build.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"
#include "kovel/text/wrap.h"

namespace {

// What its sender can do about each doubt that decided a report granted
// nothing, once each: a warning by its cause's advice, a mark by its own
// words, an older format by a calibration with this kovel; and a report
// older than the policy accepts.
std::vector<std::string> to_dos(const CompareRow& row) {
  std::vector<std::string> out;
  const auto add = [&](std::string line) {
    // Two doubts can share a cause and so give the same line. The whole line is compared, and the
    // first one keeps its place, so the list follows the order of the deciding doubts.
    if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(std::move(line));
  };
  // A row that is granted something gets an empty list, even where it has doubts; closing then
  // speaks of them.
  if (decision_row(row.decided.decision).grants != Grants::Nothing) return out;
  // The entries of deciding are indexes into row.doubts, so the two must stay in step: reordering
  // or trimming the doubts after the decision would give advice on the wrong ones.
  for (const std::size_t k : row.decided.deciding) {
    const Doubt& d = row.doubts[k];
    switch (d.kind) {
      case Doubt::Kind::Warning:
      case Doubt::Kind::Newer: {
        // A code with no entry in causes and one whose cause is Unknown are treated alike, since
        // neither has advice to look up.
        const auto cause = row.causes.find(d.code);
        if (cause == row.causes.end() || cause->second == Cause::Unknown) {
          add(printable(d.code, Shown::Utf8) + ": a warning this kovel does not know; ask the organisers.");
        } else {
          const Advice a = advice_for(cause->second);
          add(std::string(a.seen) + ": " + a.action + ".");
        }
        break;
      }
      case Doubt::Kind::Mark:
        for (const MarkName& m : MARKS)
          if (m.mark == d.mark) add(std::string(m.words) + ": " + m.to_do + ".");
        break;
      case Doubt::Kind::OlderFormat:
      // Both kinds give the same line, so a report that has an older format and also checks not
      // known is told once.
      case Doubt::Kind::NotKnown:
        add("An older kovel wrote the report: calibrate again with kovel " + build_facts().kovel_version +
            ", whose report holds every fact.");
        break;
    }
  }
  // Age is no doubt and has no entry in deciding, so it is asked for apart, and can be the list's
  // one line.
  if (row.decided.stale) add("The report is older than the organisers accept: calibrate again.");
  return out;
}

// What the sender does last, by the decision; where limits come from the
// figure for doubtful reports, which figure that is; where the figure gives
// more than the report's own median, that it does.
std::string closing(const CompareRow& row) {
  const DecisionRow& decision = decision_row(row.decided.decision);
  if (!row.decided.granted) return decision.next;
  const FigureRow& figure = figure_row(*row.decided.granted);
  // This is tested before the kind of figure, so a grant above the sender's own median never
  // reaches the last sentence, which says the opposite.
  if (row.decided.above_median)
    return std::string(decision.next) + " The organisers' policy grants them from the " + figure.words +
           " figure, more than your own median (" + grouped(row.report.summary.median) + " ms) gives.";
  if (decision.grants != Grants::DoubtfulFigure) return decision.next;
  return std::string(decision.next) + " Because of the doubts above they come from the " + figure.words +
         " figure, never more than your median gives; a calibration without them may be granted more.";
}

// The same lines that receipt_text sets out as bullets, run together into one paragraph for the
// Receipt's single field.
std::string next_step(const CompareRow& row) {
  std::string out;
  for (const std::string& line : to_dos(row)) out += line + " ";
  return out + closing(row);
}

// What held the granted figure back, after the figure's name.
std::string held_text(Held held) {
  switch (held) {
    case Held::No: break;
    case Held::ToModelMedian: return ", held to the median of your CPU model's reports";
    case Held::ToOwnMedian: return ", held to your own median";
  }
  return "";
}

// The calibrations of the same label that this one superseded.
std::vector<const CompareRow*> superseded_by(const Comparison& comparison, const CompareRow& row) {
  const std::vector<CompareRow>& rows = comparison.rows;
  // The row's index comes from its address, so row must be an element of comparison.rows itself;
  // with a copy the subtraction is undefined. The pointers returned point into the same vector and
  // last no longer than it does.
  const std::size_t at = static_cast<std::size_t>(&row - rows.data());
  std::vector<const CompareRow*> out;
  for (std::size_t j = 0; j < rows.size(); j++)
    if (j != at && decided_for_label(rows, j) == at) out.push_back(&rows[j]);
  return out;
}

// A reason as a list item, wrapped under its own first word.
std::string bullet(const std::string& text) {
  // A figure keeps its unit on its line.
  std::string kept;
  // Just the space is replaced, by a no-break space; the % follows on the next round. So "5 %" is
  // not split where lines are broken at plain spaces.
  for (std::size_t i = 0; i < text.size(); i++) kept += text.compare(i, 2, " %") == 0 ? "\u00a0" : text.substr(i, 1);
  std::string out;
  // The width is 74 because each line then gets four characters in front, which makes 78, the
  // width of the receipt's other paragraphs.
  const std::string wrapped = wrap_lines(kept, 74);
  std::size_t at = 0;
  // The last line has no newline after it, so end becomes the size and at one more, which stops
  // the loop. For "ab\ncd", of size 5, at goes 0, 3, 6. An empty text still gives one bare bullet.
  for (bool first = true; at <= wrapped.size(); first = false) {
    const std::size_t end = std::min(wrapped.find('\n', at), wrapped.size());
    out += (first ? "  - " : "    ") + wrapped.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace

// Like superseded_by, this needs row to be an element of comparison.rows, not a copy.
std::string receipt_text(const Comparison& comparison, const CompareRow& row) {
  const Report& r = row.report;
  const std::string label = printable(r.label, Shown::Utf8);
  std::string out = std::string(RECEIPT_HEADING) + "\"" + label + "\"\n\n";
  out += wrap_lines("Report: " + printable(row.file, Shown::Utf8) + ", calibrated " +
                        printable(r.started, Shown::Utf8) + " with kovel " +
                        printable(r.build.kovel_version, Shown::Utf8) + " (format " + std::to_string(r.version) +
                        "), median " + grouped(r.summary.median) + " ms over " + std::to_string(r.runs.size()) +
                        (r.runs.size() == 1 ? " run" : " runs") + ".",
                    78) +
         "\n";
  out += "Decision: " + std::string(decision_words(row.decided.decision)) + ", by the " +
         printable(comparison.policy.name, Shown::Utf8) + " policy.\n";
  if (!row.decided.reasons.empty()) {
    out += "\nWhy:\n";
    for (const std::string& reason : row.decided.reasons) out += bullet(printable(reason, Shown::Utf8));
  }
  // The block reads *row.decided.granted, so it relies on granted_limits giving a value just where
  // a figure was granted.
  if (const std::optional<std::vector<Limit>> limits = granted_limits(row)) {
    out += "\nLimits granted, from the " + std::string(granted_words(*row.decided.granted)) + " figure (" +
           grouped(row.decided.granted_ms) + " ms of the search" + held_text(row.decided.held) + "):\n";
    out += limitstext(row.decided.granted_ms);
  }
  out += "\nWhat to do next:\n";
  for (const std::string& line : to_dos(row)) out += bullet(printable(line, Shown::Utf8));
  out += wrap_lines("  " + closing(row), 78) + "\n";
  const std::vector<const CompareRow*> older = superseded_by(comparison, row);
  if (!older.empty()) {
    out += "\nThis calibration replaces:\n";
    for (const CompareRow* o : older)
      out += "  - " + printable(o->file, Shown::Utf8) + ", calibrated " + printable(o->report.started, Shown::Utf8) +
             "\n";
  }
  return out;
}

// The figure is written as 0 where nothing was granted, so readers should test granted_from and
// not the number. Here too row must belong to comparison.rows.
Receipt make_receipt(const Comparison& comparison, const CompareRow& row) {
  Receipt receipt{.label = row.report.label,
                  .file = row.file,
                  .started = row.report.started,
                  .policy = comparison.policy.name,
                  .decision = row.decided.decision,
                  .reasons = row.decided.reasons,
                  .granted_from = row.decided.granted,
                  .granted_ms = row.decided.granted ? row.decided.granted_ms : 0,
                  .granted_limits = granted_limits(row).value_or(std::vector<Limit>{}),
                  .next = next_step(row)};
  for (const CompareRow* o : superseded_by(comparison, row)) receipt.replaces.push_back({o->file, o->report.started});
  return receipt;
}

namespace {

// Without a label the file's name stands in: "in/lab.json" gives "lab". With no slash find_last_of
// gives npos, and adding 1 wraps to 0, so the whole name is kept. A file named just ".json" keeps
// its name rather than ending up empty.
std::string left_out_label(const Rejected& report) {
  if (report.label) return *report.label;
  std::string name = report.file.substr(report.file.find_last_of("/\\") + 1);
  if (name.size() > 5 && name.ends_with(".json")) name.resize(name.size() - 5);
  return name;
}

// The reason worded for the sender comes first; the general one is used, with an opening that says
// what happened, where there is none.
std::string sender_reason(const Rejected& report) {
  return report.for_sender.empty() ? "kovel could not use the report: " + report.reason : report.for_sender;
}

}  // namespace

Receipt left_out_receipt(const Comparison& comparison, const Rejected& report) {
  return {.label = left_out_label(report),
          .file = report.file,
          .started = "",
          .policy = comparison.policy.name,
          .decision = Decision::LeftOut,
          .reasons = {sender_reason(report)},
          .next = decision_row(Decision::LeftOut).next};
}

// Keeps the heading and the order of receipt_text, so both kinds of receipt read alike, without
// the median, limits and replaced reports that a left-out report cannot have.
std::string left_out_text(const Comparison& comparison, const Rejected& report) {
  std::string out = std::string(RECEIPT_HEADING) + "\"" + printable(left_out_label(report), Shown::Utf8) + "\"\n\n";
  out += wrap_lines("Report: " + printable(report.file, Shown::Utf8) + ", which kovel could not compare.", 78) + "\n";
  out += "Decision: " + std::string(decision_words(Decision::LeftOut)) + ", by the " +
         printable(comparison.policy.name, Shown::Utf8) + " policy.\n";
  out += "\nWhy:\n" + bullet(printable(sender_reason(report), Shown::Utf8));
  out += "\nWhat to do next:\n" + wrap_lines(std::string("  ") + decision_row(Decision::LeftOut).next, 78) + "\n";
  return out;
}

std::string receipt_shown(const std::string& file, const Receipt& receipt) {
  const auto shown = [](const std::string& text) { return printable(text, Shown::Utf8); };
  std::string out = "The receipt of \"" + shown(receipt.label) + "\" in " + shown(file) + ", for " +
                    shown(receipt.file) + (receipt.started.empty() ? "" : ", calibrated " + shown(receipt.started)) +
                    ", decided by the " + shown(receipt.policy) + " policy.\n";
  // The words come from the decision table of the running program, not from the receipt, which
  // holds just the decision itself.
  const DecisionRow& decision = decision_row(receipt.decision);
  out += "Decision: " + std::string(decision.words) + " (" + decision.meaning + ").\n";
  if (!receipt.reasons.empty()) {
    out += "Why:\n";
    for (const std::string& reason : receipt.reasons) out += "  - " + shown(reason) + "\n";
  }
  // The choice hangs on granted_from, not on the list of limits.
  if (receipt.granted_from) {
    const FigureRow& figure = figure_row(*receipt.granted_from);
    out += "Limits granted from the " + std::string(figure.words) + " figure (" + figure.meaning + "), " +
           grouped(receipt.granted_ms) + " ms of the search:\n";
    for (const Limit& l : receipt.granted_limits)
      out += "  " + std::to_string(l.nurses) + " nurses: " + grouped_hundredths(l.seconds) + " s\n";
  } else {
    out += "No limits are granted.\n";
  }
  out += "What to do next: " + shown(receipt.next) + "\n";
  for (const Replaced& r : receipt.replaces)
    out += "It replaces " + shown(r.file) + ", calibrated " + shown(r.started) + ".\n";
  return out;
}
