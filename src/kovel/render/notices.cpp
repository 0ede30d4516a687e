/*
 * Turns the facts already worked out on comparison rows into sentences for a person to read. One
 * function walks all the rows and returns a list of warnings; the others each build a single
 * message from a row, a rejected report or a few names. Nothing is printed and no state is kept
 * here, so the caller decides when a message applies and where it goes. Labels and paths pass
 * through the small quoting helpers at the top, which keeps their form the same across messages.
 */
#include "kovel/render/notices.h"

#include <algorithm>
#include <map>

#include "kovel/io/messages.h"
#include "kovel/io/output.h"
#include "kovel/text/escape.h"
#include "kovel/text/fold.h"
#include "kovel/text/join.h"
#include "kovel/text/suggest.h"
#include "kovel/text/utf8.h"

namespace {

// Escapes first and cuts second, so the limit of 64 applies to the text as shown, escapes
// included. The quotes are added after the cut, so a long label still ends with its closing quote.
std::string quoted_label(const std::string& label) {
  return '"' + cut_width(printable(label, Shown::Utf8), 64) + '"';
}

std::string join_labels(const std::vector<std::string>& labels) { return join(labels, ", ", quoted_label); }

std::string join_names(const std::vector<std::string>& files) { return join(files, ", ", shown_path); }

}  // namespace

// The order of the result is fixed: shared labels, copied measurements, look-alike labels,
// look-alike models, then the warnings of single rows in row order. Rows are handled by index, so
// the groupings must come from this same vector.
std::vector<std::string> comparison_notices(const std::vector<CompareRow>& rows) {
  std::vector<std::string> out;
  for (const auto& [label, shared] : rows_by_label(rows))
    if (shared.size() > 1) {
      std::vector<std::string> files, decided;
      for (const std::size_t i : shared) {
        files.push_back(rows[i].file);
        // A row without superseded_by counts as decided. With three files on one label and one of
        // them superseded, two remain, so the line ends "are of 2 machines"; with two superseded,
        // the remaining file is named as the one decided.
        if (!rows[i].superseded_by) decided.push_back(rows[i].file);
      }
      out.push_back("warning: the label " + quoted_label(rows[shared[0]].report.label) + " is on " +
                    std::to_string(files.size()) + " reports: " + join_names(files) + "; " +
                    (decided.size() == 1 ? shown_path(decided[0]) + " is the one decided"
                                         : join_names(decided) + " are of " + std::to_string(decided.size()) +
                                               " machines, each marked label of another machine"));
    }
  // Each group of the same measurements once, whatever its size.
  std::map<std::size_t, std::vector<std::size_t>> groups;
  // The test is whether copy_group holds a value, so a group numbered 0 counts too. A group exists
  // only once a row is pushed into it, which is why members[0] below can be read without a check.
  for (std::size_t i = 0; i < rows.size(); i++)
    if (rows[i].copy_group) groups[*rows[i].copy_group].push_back(i);
  for (const auto& [number, members] : groups) {
    // The first member speaks for the whole group: its Copy mark chooses between the firm and the
    // "perhaps" wording, so members of one group are expected to carry the same kind of mark.
    const bool decided = has_mark(rows[members[0]], Mark::Copy);
    const char* marked = decided ? "marked copies" : "marked possible copies (too few runs to decide)";
    out.push_back("warning: " + std::string(decided ? "" : "perhaps ") + "the same measurements in " +
                  std::to_string(members.size()) + " reports, " + marked + ": " +
                  join(members, ", ", [&](std::size_t i) {
                    return shown_path(rows[i].file) + " (" + quoted_label(rows[i].report.label) + ")";
                  }));
  }
  for (const auto& spellings : look_alike_labels(rows))
    out.push_back("warning: these labels look alike but are written differently: " + join_labels(spellings));
  for (const auto& spellings : look_alike_models(rows))
    out.push_back("warning: these CPU models look alike but are written differently, and are grouped as one: " +
                  join_labels(spellings));
  for (const CompareRow& row : rows) {
    // The detail is inserted as it stands after "the label", so it must read as the rest of that
    // clause.
    for (const Doubt& d : row.doubts)
      if (d.kind == Doubt::Kind::Mark && d.mark == Mark::LabelRefused)
        out.push_back("warning: " + shown_path(row.file) + ": the label " + d.detail + ", which calibrate refuses");
    if (!row.report.machine.cpu_model)
      out.push_back("warning: " + shown_path(row.file) +
                    " names no CPU model, so it is in no CPU's group and cannot be an outlier");
  }
  return out;
}

std::string edited_notice(const CompareRow& row) {
  return shown_path(row.file) + ": the report leaves out warnings that its own runs, machine and build imply: " +
         join(doubt_codes(row, Doubt::Kind::Warning, true));
}

std::string same_file_notice(const std::string& file, const std::string& first) {
  return "warning: " + shown_path(file) + " is the same file as " + shown_path(first) + "; compared once";
}

// Up to eight labels are all listed; from nine on, at most three suggestions are asked for.
std::string no_baseline_message(const std::string& label, const std::vector<CompareRow>& rows) {
  std::vector<std::string> labels;
  for (const CompareRow& row : rows) labels.push_back(row.report.label);
  const std::string none = "--baseline: no report has the label " + quoted_label(label);
  // A few labels are all named; of many, those near what was typed.
  if (labels.size() <= BASELINE_LABELS_LISTED)
    return none + "; the labels are " + join_labels(labels) + help_hint("compare");
  // Kept parallel to labels: entry i is the folded form of label i, so a position found here leads
  // back to the label as written.
  std::vector<std::string> folded;
  for (const std::string& l : labels) folded.push_back(fold_text(l));
  std::vector<std::string> near;
  // Matching is done on folded text but the answer shows the original spelling. Where several
  // labels fold alike, the find gives the first. The subtraction relies on each word returned
  // being an element of folded, since a miss would index past the end of labels.
  for (const std::string& f : nearest_words(fold_text(label), folded, 3))
    near.push_back(labels[std::find(folded.begin(), folded.end(), f) - folded.begin()]);
  if (near.empty())
    return none + ", nor one near it, among " + std::to_string(labels.size()) + " reports" + help_hint("compare");
  // Taken before pop_back, which removes it from the list. Three suggestions read "a", "b" or "c";
  // a single one leaves near empty and stands alone.
  const std::string last = quoted_label(near.back());
  near.pop_back();
  return none + "; did you mean " + (near.empty() ? last : join(near, ", ", quoted_label) + " or " + last) + "?" +
         help_hint("compare");
}

// Reads report.label without a check, so call it only for a rejected report that has a label.
std::string refused_baseline_message(const Rejected& report) {
  return "--baseline: the report with the label " + quoted_label(*report.label) + " (" + shown_path(report.file) +
         ") was left out: " + report.reason;
}

std::string shared_baseline_message(const std::string& label, const std::vector<std::string>& files) {
  return "--baseline: the label " + quoted_label(label) + " is on " + std::to_string(files.size()) +
         " reports (" + join_names(files) + "); give each machine a label of its own";
}

std::string named_report(const std::string& label, const std::string& file) {
  // In full: two labels alike in their first hundred bytes are told apart.
  return '"' + printable(label, Shown::Utf8) + "\" (" + shown_path(file) + ")";
}

// Needs a non-empty list, because the last entry is split off to follow "and". Two reports give
// "both" and "neither is"; three give "all" and "none of them is". The entries are joined as
// given, already quoted by named_report.
std::string receipt_clash_message(const std::vector<std::string>& reports, const std::string& name) {
  std::vector<std::string> first(reports.begin(), reports.end() - 1);
  return "--receipts: the labels " + join(first) + " and " + reports.back() + " would " +
         (reports.size() == 2 ? "both" : "all") + " have the receipt " + name + "; " +
         (reports.size() == 2 ? "neither is" : "none of them is") +
         " written (give each contestant a label of its own)";
}

// States that every report has a doubt without checking it; the caller must have established that.
std::string doubtful_baseline_notice(const CompareRow& baseline) {
  return "warning: every report has a doubt, so the baseline " + quoted_label(baseline.report.label) +
         " is doubtful itself; name a trusted one with --baseline";
}
