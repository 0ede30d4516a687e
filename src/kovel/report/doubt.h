// A doubt about a compared report, by its kind: a format older than this
// kovel's, a warning (stated by the report or implied by its own data), a
// mark kovel sets on it, a warning today's rules find beyond those of its
// own format, or a check that its format cannot answer. Every output renders a doubt by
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
    OlderFormat,  // `format`: the report's format is older than this kovel's
    Warning,      // `code`: a warning the report states or its own version's rules imply
    Mark,         // `mark`
    Newer,        // `code`: a warning today's rules find, and the report's own version's do not
    NotKnown,     // `code`: a check whose facts the report's format lacks
  };
  Kind kind;
  std::string code;           // for a warning, a newer one, or a check not known
  Mark mark = Mark::Outlier;  // for a mark
  int format = 0;             // for an older format

  static Doubt older_format(int format) { return {Kind::OlderFormat, {}, Mark::Outlier, format}; }
  static Doubt warning(std::string code) { return {Kind::Warning, std::move(code)}; }
  static Doubt marked(Mark mark) { return {Kind::Mark, {}, mark}; }
  static Doubt newer(std::string code) { return {Kind::Newer, std::move(code)}; }
  static Doubt not_known(std::string code) { return {Kind::NotKnown, std::move(code)}; }

  bool operator==(const Doubt&) const = default;
};
