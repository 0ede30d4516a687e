// A doubt about a compared report, by its kind: a format older than this
// kovel's, a warning (stated by the report or implied by its own data), a
// mark kovel sets on it, a warning today's rules find beyond those of its
// own format, or a check that its format cannot answer. Every output renders a doubt by
// its kind, never by where it stands in a list.
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

// The marks kovel sets on a compared report, in the order they are shown.
enum class Mark {
  Outlier,       // far from the median of its CPU model's group
  FewTwins,      // too few reports of its CPU model to tell whether it is an outlier
  Edited,        // its stated warnings leave out some its own data imply
  NoCpuModel,    // it names no CPU model, so it has no group to be judged in
  Copy,          // its runs are the same measurements as a report under another label
  PossibleCopy,  // its few runs match another label's report: perhaps the same measurements
  Superseded,    // a newer calibration under the same label, or the same one sent again, is decided instead
  LabelClash,    // another machine's report has a label that folds like its own
  LabelRefused,  // a label calibrate would refuse
  FutureStart,   // it started after the comparison, beyond what clocks may differ
};

// Each mark in the words every table shows, and the field JSON and CSV
// carry it in.
struct MarkName {
  Mark mark;
  const char* words;            // "outlier for its CPU"
  const char* field;            // "outlier"
  const char* for_organisers;   // what it means for one who weighs the report
  const char* for_contestants;  // what it means for the one who sent it
  const char* to_do;            // what the one who sent it can do, on the receipt
};
inline constexpr MarkName MARKS[] = {
    {Mark::Outlier, "outlier for its CPU", "outlier",
     "Its median lies more than 20 % from that of the reports of its CPU model: it, or its model, is not what "
     "it seems. It is granted no more than its model's median gives.",
     "The search took more than 20 % longer or shorter than on the other machines of your CPU model.",
     "nothing here mends it; the organisers weigh it, and your limits are no longer than your CPU model's median "
     "gives"},
    {Mark::FewTwins, "too few of its CPU model", "few_twins",
     "Fewer than 3 reports name its CPU model, so no group can tell whether it is an outlier.",
     "Fewer than 3 reports name your CPU model, so none can confirm your machine's speed.",
     "nothing here mends it; the organisers weigh it"},
    {Mark::Edited, "edited", "edited",
     "Its stated warnings leave out some that its own data imply: it was changed after kovel wrote it.",
     "The report was changed after kovel wrote it: its warnings leave out some that its own runs imply.",
     "calibrate again and send the report kovel writes, unchanged"},
    {Mark::NoCpuModel, "no CPU model", "no_cpu_model",
     "It names no CPU model, so no report of the same model can confirm its speed.",
     "The report names no CPU model, so no other machine of your model can confirm its speed.",
     "nothing here mends it; the organisers weigh it"},
    {Mark::Copy, "copy", "copy",
     "Its runs are the same measurements as a report under another label (compare names the group): no two "
     "calibrations measure alike. Which came first cannot be told, so each is asked to calibrate afresh.",
     "The same measurements came from two contestants: no two calibrations measure alike, so neither report can "
     "be used.",
     "calibrate your own machine afresh (kovel calibrate --runs auto --output FILE) and send that report, "
     "unchanged"},
    {Mark::PossibleCopy, "possibly a copy", "possible_copy",
     "Its few runs match those of a report under another label (compare names the group): too few to tell a copy "
     "from a coincidence.",
     "Your report's few runs match another contestant's closely: too few runs to tell that apart from a copy.",
     "calibrate with more runs (kovel calibrate --runs auto), which settles it"},
    {Mark::Superseded, "superseded", "superseded",
     "A newer calibration under the same label, or the same report sent again, is the one decided.",
     "A newer calibration of yours is the one decided.", "nothing"},
    {Mark::LabelClash, "label of another machine", "label_clash",
     "A report of another machine (its CPU model, logical CPUs or memory) has a label that looks like its own: "
     "neither can supersede the other, and compare names both.",
     "A report of another machine has a label that looks like yours, once case, accents and look-alike letters "
     "are set aside: the labels cannot tell the two contestants apart.",
     "calibrate again with a label of your own (kovel calibrate --label NAME) and send that report"},
    {Mark::LabelRefused, "label calibrate refuses", "label_refused",
     "Its label is one kovel would not write: the report was written or changed by hand.",
     "Its label is one kovel would not write: the report was written or changed by hand.",
     "calibrate again with a label calibrate accepts, and send the report kovel writes, unchanged"},
    {Mark::FutureStart, "started in the future", "future_start",
     "It says it started after this comparison was made, beyond what clocks may differ: its machine's clock is "
     "wrong, or the report was changed.",
     "The report says it started after the organisers compared it: the machine's clock is wrong.",
     "set the machine's clock right, calibrate again and send the new report"},
};

inline const char* mark_words(Mark mark) {
  for (const MarkName& m : MARKS)
    if (m.mark == mark) return m.words;
  return "";
}

struct Doubt {
  enum class Kind {
    OlderFormat,  // `format`: the report's format is older than this kovel's
    Warning,      // `code`: a warning the report states or its own version's rules imply
    Mark,         // `mark`
    Newer,        // `code`: a warning today's rules find, and the report's own version's do not
    NotKnown,     // `code`: a check whose facts the report's format lacks
  };
  Kind kind = Kind::Warning;
  std::string code = {};      // for a warning, a newer one, or a check not known
  Mark mark = Mark::Outlier;  // for a mark
  int format = 0;             // for an older format
  // For a warning: its own version's rules imply it, but the report leaves
  // it out (the report is edited).
  bool unstated = false;
  std::string detail = {};  // for a mark, what was seen: why calibrate refuses the label

  static Doubt older_format(int format) { return {.kind = Kind::OlderFormat, .format = format}; }
  static Doubt warning(std::string code, bool unstated = false) {
    return {.kind = Kind::Warning, .code = std::move(code), .unstated = unstated};
  }
  static Doubt marked(Mark mark, std::string detail = {}) {
    return {.kind = Kind::Mark, .mark = mark, .detail = std::move(detail)};
  }
  static Doubt newer(std::string code) { return {.kind = Kind::Newer, .code = std::move(code)}; }
  static Doubt not_known(std::string code) { return {.kind = Kind::NotKnown, .code = std::move(code)}; }

  bool operator==(const Doubt&) const = default;
};

// Where a doubt stands among a report's doubts: an older format first, then
// its warnings, its marks (in the order of MARKS), what today's rules add,
// and the checks not known.
inline int doubt_rank(const Doubt& d) {
  switch (d.kind) {
    case Doubt::Kind::OlderFormat: return 0;
    case Doubt::Kind::Warning: return 1;
    case Doubt::Kind::Mark:
      for (std::size_t i = 0; i < std::size(MARKS); i++)
        if (MARKS[i].mark == d.mark) return 2 + static_cast<int>(i);
      return 2;
    case Doubt::Kind::Newer: return 2 + static_cast<int>(std::size(MARKS));
    case Doubt::Kind::NotKnown: return 3 + static_cast<int>(std::size(MARKS));
  }
  return 0;
}
