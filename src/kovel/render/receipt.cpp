#include "kovel/render/receipt.h"

#include <algorithm>

#include "driver/benchmark_definition.h"
#include "kovel/io/made_file.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"
#include "kovel/text/wrap.h"

namespace {

// What the sender does next, by the decision; where limits come from the
// figure for doubtful reports, which figure that is and what it gives.
std::string next_step(const CompareRow& row) {
  const DecisionRow& decision = decision_row(row.decided.decision);
  if (decision.grants != Grants::DoubtfulFigure || !row.decided.granted) return decision.next;
  const FigureRow& figure = figure_row(*row.decided.granted);
  return std::string(decision.next) + " Because of the doubts above they come from the " + figure.words +
         " figure, " +
         (figure.can_exceed_median ? "which may give more or less than your median"
                                   : "never more than your median gives") +
         "; a calibration without them may be granted more.";
}

// The calibrations of the same label that this one superseded.
std::vector<const CompareRow*> superseded_by(const Comparison& comparison, const CompareRow& row) {
  const std::vector<CompareRow>& rows = comparison.rows;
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
  for (std::size_t i = 0; i < text.size(); i++) kept += text.compare(i, 2, " %") == 0 ? "\u00a0" : text.substr(i, 1);
  std::string out;
  const std::string wrapped = wrap_lines(kept, 74);
  std::size_t at = 0;
  for (bool first = true; at <= wrapped.size(); first = false) {
    const std::size_t end = std::min(wrapped.find('\n', at), wrapped.size());
    out += (first ? "  - " : "    ") + wrapped.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace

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
  if (const std::optional<std::vector<Limit>> limits = granted_limits(row)) {
    out += "\nLimits granted, from the " + std::string(granted_words(*row.decided.granted)) + " figure (" +
           grouped(row.decided.granted_ms) + " ms of the search):\n";
    out += limitstext(row.decided.granted_ms);
  }
  out += "\nWhat to do next:\n" + wrap_lines("  " + next_step(row), 78) + "\n";
  const std::vector<const CompareRow*> older = superseded_by(comparison, row);
  if (!older.empty()) {
    out += "\nThis calibration replaces:\n";
    for (const CompareRow* o : older)
      out += "  - " + printable(o->file, Shown::Utf8) + ", calibrated " + printable(o->report.started, Shown::Utf8) +
             "\n";
  }
  return out;
}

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
