// A doubt about a compared report, by its kind: a warning (stated by the
// report or implied by its own data), a mark kovel sets on it, or a check
// that the report's format cannot answer. Every output renders a doubt by
// its kind, never by where it stands in a list.
#pragma once

#include <compare>
#include <string>
#include <string_view>

// The marks kovel sets on a compared report, in the order they are shown.
enum class Mark {
  Outlier,       // far from the median of its CPU model's group
  Edited,        // its stated warnings leave out some its own data imply
  NoCpuModel,    // it names no CPU model, so it has no group to be judged in
  SharedLabel,   // another report's label folds alike
  LabelRefused,  // a label calibrate would refuse
};

// Each mark in the words every table shows, and the field JSON and CSV
// carry it in.
struct MarkName {
  Mark mark;
  const char* words;  // "outlier for its CPU"
  const char* field;  // "outlier"
};
inline constexpr MarkName MARKS[] = {
    {Mark::Outlier, "outlier for its CPU", "outlier"},
    {Mark::Edited, "edited", "edited"},
    {Mark::NoCpuModel, "no CPU model", "no_cpu_model"},
    {Mark::SharedLabel, "label shared", "shared_label"},
    {Mark::LabelRefused, "label calibrate refuses", "label_refused"},
};

inline const char* mark_words(Mark mark) {
  for (const MarkName& m : MARKS)
    if (m.mark == mark) return m.words;
  return "";
}

struct Doubt {
  enum class Kind {
    Warning,   // `code`: a warning code, as the report or the verdict gives it
    Mark,      // `mark`
    NotKnown,  // `code`: a check whose fact the report's format lacks
  };
  Kind kind;
  std::string code;  // for a warning or a check not known
  Mark mark = Mark::Outlier;  // for a mark

  static Doubt warning(std::string code) { return {Kind::Warning, std::move(code)}; }
  static Doubt marked(Mark mark) { return {Kind::Mark, {}, mark}; }
  static Doubt not_known(std::string code) { return {Kind::NotKnown, std::move(code)}; }

  bool operator==(const Doubt&) const = default;
};
