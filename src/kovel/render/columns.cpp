#include "kovel/render/columns.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/benchmark_definition.h"
#include "kovel/report/verdict.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"

std::string speed_figure(double relative) {
  int decimals = 2;
  if (relative > 0 && relative < 0.01)
    decimals = std::min(12, 1 - static_cast<int>(std::floor(std::log10(relative))));
  return format_number(("%." + std::to_string(decimals) + "fx").c_str(), relative);
}

namespace {

// A relative speed without its "x", for an interval's ends.
std::string bare_figure(double relative) {
  std::string t = speed_figure(relative);
  t.pop_back();
  return t;
}

}  // namespace

std::string speed_text(const CompareRow& row) {
  if (row.versus == Versus::Baseline || row.versus == Versus::TooFewRuns) return speed_figure(row.relative);
  return speed_figure(row.relative) + " (" + bare_figure(row.relative_low) + "\u2013" +
         bare_figure(row.relative_high) + ")";
}

const char* versus_word(Versus versus) {
  switch (versus) {
    case Versus::Baseline: return "baseline";
    case Versus::Faster: return "faster";
    case Versus::Slower: return "slower";
    case Versus::AsFast: return "as fast";
    case Versus::NotToldApart: return "not told apart";
    case Versus::TooFewRuns: break;
  }
  return "too few runs";
}

std::string doubt_text(const Doubt& doubt) {
  switch (doubt.kind) {
    case Doubt::Kind::OlderFormat: return "format " + std::to_string(doubt.format);
    // A code comes from the report: shown printable, and cut.
    case Doubt::Kind::Warning: return cut_width(printable(doubt.code), 40);
    case Doubt::Kind::Mark: return mark_words(doubt.mark);
    case Doubt::Kind::Newer:
    case Doubt::Kind::NotKnown: return doubt.code;  // kovel's own codes
  }
  return "";
}

std::string verdict_text(const CompareRow& row) {
  const std::vector<Doubt>& doubts = row.doubts;
  if (doubts.empty()) return "stable";
  // The report's own verdict and the marks one by one, an older format
  // with how many checks it leaves unknown; then, as one group, what
  // today's rules find beyond its own version's.
  std::vector<std::string> items, newer, not_known;
  for (const Doubt& d : doubts) {
    switch (d.kind) {
      case Doubt::Kind::OlderFormat:
      case Doubt::Kind::Warning:
      case Doubt::Kind::Mark: items.push_back(doubt_text(d)); break;
      case Doubt::Kind::Newer: newer.push_back(doubt_text(d)); break;
      case Doubt::Kind::NotKnown: not_known.push_back(doubt_text(d)); break;
    }
  }
  const std::string unknown = not_known.size() == 1 ? not_known[0] + " " + NOT_KNOWN_WORDS
                                                    : std::to_string(not_known.size()) + " checks " + NOT_KNOWN_WORDS;
  if (!not_known.empty() && !items.empty() && doubts.front().kind == Doubt::Kind::OlderFormat)
    items.front() += ": " + unknown;
  else if (!not_known.empty())
    items.insert(items.begin(), unknown);
  std::vector<std::string> groups = {join(items)};
  if (!newer.empty()) groups.push_back(std::string(NEWER_RULES_WORDS) + ": " + join(newer));
  return join(groups, "; ");
}

std::string short_cpu_name(const std::string& model, std::size_t width) {
  if (display_width(model) <= width) return model;
  // The words that every model of a maker repeats, and the clock it names.
  std::string name = model;
  for (const char* noise : {"(R)", "(r)", "(TM)", "(tm)", " CPU", " Processor", " processor"})
    for (std::size_t at; (at = name.find(noise)) != std::string::npos;) name.erase(at, std::strlen(noise));
  if (const std::size_t at = name.find(" @ "); at != std::string::npos) name.erase(at);
  std::vector<std::string> words;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t end = std::min(name.find(' ', at), name.size());
    if (end > at) {
      const std::string word = name.substr(at, end - at);
      // "8-Core", "64-Core": the count of cores, not the model.
      const bool cores = word.size() > 5 && word.ends_with("-Core") &&
                         std::all_of(word.begin(), word.end() - 5, [](char c) { return c >= '0' && c <= '9'; });
      if (!cores) words.push_back(word);
    }
    at = end + 1;
  }
  // Then the maker's name, then the model's first words, keeping its end,
  // where the model's number is.
  std::string shown = join(words, " ");
  if (display_width(shown) > width && words.size() > 1) shown = join({words.begin() + 1, words.end()}, " ");
  if (display_width(shown) <= width) return shown;
  std::size_t from = 0;
  while (from < shown.size() && display_width(shown.substr(from)) + 3 > width) from++;
  while (from < shown.size() && (static_cast<unsigned char>(shown[from]) & 0xc0) == 0x80) from++;
  return "..." + shown.substr(from);
}

std::string data_file_name(const std::string& file) {
  return is_well_formed(file) ? file : printable(file, Shown::Utf8);
}

namespace {

// An interval's ends with the decimals (two or more) that show where they
// lie against the margin: 1.020006 is "1.02001", beyond a margin of 2 %,
// not "1.02".
std::pair<std::string, std::string> ends_against(double low, double high, double margin) {
  const auto shown = [](double v, int decimals) { return std::stod(format_number(("%." + std::to_string(decimals) + "f").c_str(), v)); };
  int decimals = 2;
  while (decimals < 9 && ((low < 1 - margin && !(shown(low, decimals) < 1 - margin)) ||
                          (high > 1 + margin && !(shown(high, decimals) > 1 + margin))))
    decimals++;
  const auto text = [&](double v) { return format_number(("%." + std::to_string(decimals) + "f").c_str(), v); };
  return {text(low), text(high)};
}

}  // namespace

std::optional<std::string> words_note(const Comparison& comparison) {
  const bool has_baseline = std::any_of(comparison.rows.begin(), comparison.rows.end(),
                                        [](const CompareRow& r) { return r.baseline; });
  const Words words = words_of(comparison.rows);
  if (!has_baseline || words.judged <= 1) return std::nullopt;
  return "the words weigh the " + std::to_string(words.judged) + " rows judged together: each speed's interval is at " +
         format_number("%.4g", words.confidence * 100) + " % confidence, so that of the words faster and "
         "slower at most 5 in 100 are expected to be false (Benjamini and Hochberg's rule; " +
         std::to_string(words.told) + " told apart from the baseline)";
}

std::vector<std::string> versus_notes(const Comparison& comparison,
                                      const std::function<std::string(const std::string&)>& shown,
                                      bool with_words_note) {
  std::vector<std::string> out;
  const auto base = std::find_if(comparison.rows.begin(), comparison.rows.end(),
                                 [](const CompareRow& r) { return r.baseline; });
  if (base == comparison.rows.end()) return out;
  if (with_words_note) {
    if (std::optional<std::string> note = words_note(comparison)) out.push_back(std::move(*note));
  }
  for (const CompareRow& row : comparison.rows) {
    if (row.versus != Versus::NotToldApart) continue;
    // The less precise of the two medians widens the interval most.
    const bool base_vaguer = base->report.summary.precision > row.report.summary.precision;
    const CompareRow& vaguer = base_vaguer ? *base : row;
    const auto quoted = [&](const CompareRow& r) { return std::string(1, '"').append(shown(r.report.label)) + '"'; };
    const auto [low, high] = ends_against(row.relative_low, row.relative_high, comparison.margin);
    // Within the margin, but as fast needs both medians known within it.
    const bool within = row.relative_low >= 1 - comparison.margin && row.relative_high <= 1 + comparison.margin;
    out.push_back(quoted(row) + " is not told apart from the baseline: its speed lies between " + low + "x and " +
                  high + "x, " + (within ? "within " : "beyond ") + percent_text(comparison.margin) +
                  " either side of as fast" +
                  (within ? ", but as fast needs both medians known within it" : std::string()) + "; more runs on " +
                  (base_vaguer ? "the baseline " : "") + quoted(vaguer) + " (its median is known to \u00b1" +
                  format_number("%.1f", vaguer.report.summary.precision * 100) + " %) would settle it" +
                  (base_vaguer ? ", and narrow every row, which all hold the baseline's error" : ""));
  }
  // The intervals that allow for runs resembling their neighbours.
  std::vector<std::string> widened;
  for (const CompareRow& row : comparison.rows)
    if (row.report.summary.interval.widened > 1 && row.versus != Versus::TooFewRuns)
      widened.push_back((row.baseline ? "the baseline " : "") + std::string(1, '"') + shown(row.report.label) + '"');
  if (!widened.empty())
    out.push_back("the runs of " + join(widened) + " resembled their neighbours, so their medians' intervals, and " +
                  "the speeds against them, are drawn wider: runs that do not vary independently tell a median " +
                  "less surely");
  return out;
}

std::string decisions_note(const Comparison& comparison, const std::function<std::string(const std::string&)>& shown) {
  const std::size_t acting = needing_action(comparison.rows);
  return "by the " + shown(comparison.policy.name) + " policy, " + std::to_string(acting) + " of " +
         std::to_string(comparison.rows.size()) + (comparison.rows.size() == 1 ? " report" : " reports") +
         (acting == 1 ? " needs" : " need") + " action; baseline: " + shown(comparison.baseline_rule);
}

std::optional<std::string> granted_note(const Comparison& comparison,
                                        const std::function<std::string(const std::string&)>& shown) {
  std::vector<std::string> labels;
  std::optional<Granted> figure;
  for (const CompareRow& row : comparison.rows)
    if (row.decided.above_median) {
      labels.push_back('"' + shown(row.report.label) + '"');
      figure = row.decided.granted;
    }
  if (labels.empty()) return std::nullopt;
  return std::string("by the ") + granted_words(*figure) + " figure, " +
         (labels.size() == 1 ? "1 accepted report is" : std::to_string(labels.size()) + " accepted reports are") +
         " granted more than " + (labels.size() == 1 ? "its own median gives: " : "their own medians give: ") +
         join(labels);
}

Cell label_cell(const CompareRow& row) { return {row.report.label, true}; }

Cell cpu_cell(const CompareRow& row) {
  const std::optional<std::string>& model = row.report.machine.cpu_model;
  return model ? Cell{*model, true} : Cell{"unknown", false};
}

Cell doubts_cell(const CompareRow& row) { return {verdict_text(row), false}; }

namespace {

using Headers = std::vector<std::string>;
using Cells = std::vector<Cell>;

Value whole(std::int64_t v) { return v; }

const Value NULL_VALUE = std::optional<std::string>();

// What held a granted figure back, as the JSON and the CSV carry it.
std::optional<std::string> held_words(Held held) {
  switch (held) {
    case Held::No: break;
    case Held::ToModelMedian: return "model median";
    case Held::ToOwnMedian: return "own median";
  }
  return std::nullopt;
}

// Whether a row's speed has an interval: the baseline's own, 1 to 1, or
// one with a word.
bool worded(const CompareRow& row) { return row.versus != Versus::TooFewRuns; }

// The CSV's fields of the limits: each limit, then the ends of each from
// the ends of the median's interval.
std::vector<std::string> limit_names() {
  std::vector<std::string> names;
  for (const int nurses : NURSE_COUNTS) names.push_back("limit_" + std::to_string(nurses));
  for (const int nurses : NURSE_COUNTS)
    for (const char* end : {"_low", "_high"}) names.push_back("limit_" + std::to_string(nurses) + end);
  return names;
}

// What the tables show of the limits: all seven in Markdown and on the
// page, and the last, with its unit, in the terminal.
Headers limit_headers(Table table) {
  if (table == Table::Terminal) return {std::to_string(NURSE_COUNTS.back()) + " nurses"};
  Headers out;
  for (const int nurses : NURSE_COUNTS) out.push_back(std::to_string(nurses) + " nurses (s)");
  return out;
}

// The tables show the limits granted; none where the report is granted
// none (a new calibration asked for, refused, or superseded).
Cells limit_cells(const CompareRow& row, Table table) {
  const std::optional<std::vector<Limit>> limits = granted_limits(row);
  if (table == Table::Terminal) return {{limits ? grouped_hundredths(limits->back().seconds) + " s" : "none"}};
  Cells out;
  for (std::size_t i = 0; i < NURSE_COUNTS.size(); i++)
    out.push_back({limits ? grouped_hundredths((*limits)[i].seconds) : "none"});
  return out;
}

std::vector<std::string> granted_limit_names() {
  std::vector<std::string> names;
  for (const int nurses : NURSE_COUNTS) names.push_back("granted_" + std::to_string(nurses));
  return names;
}

// What needs action first, by each decision's rank: refused, then
// calibrate again, the accepted with doubts, the accepted, and the
// superseded last.
int decision_rank(const CompareRow& row) { return decision_row(row.decided.decision).rank; }

Headers doubts_headers(Table table) {
  switch (table) {
    case Table::Terminal: return {};
    case Table::Markdown: return {"verdict"};
    case Table::Page: return {"doubts"};
  }
  return {};
}

// What the JSON and the CSV carry of a row's doubts: its warnings, those
// it leaves out, and each mark.
std::vector<DataField> doubt_fields() {
  using K = Doubt::Kind;
  std::vector<DataField> fields = {
      {"warnings", [](const CompareRow& w) { return Value(doubt_codes(w, K::Warning)); }},
      {"unstated_warnings", [](const CompareRow& w) { return Value(doubt_codes(w, K::Warning, true)); }},
      {"newer_warnings", [](const CompareRow& w) { return Value(doubt_codes(w, K::Newer)); }},
      {"not_known_checks", [](const CompareRow& w) { return Value(doubt_codes(w, K::NotKnown)); }}};
  for (const MarkName& m : MARKS)
    fields.push_back({m.field, [mark = m.mark](const CompareRow& w) { return Value(has_mark(w, mark)); }});
  fields.push_back({"copy_group", [](const CompareRow& w) {
                      return w.copy_group ? whole(static_cast<std::int64_t>(*w.copy_group)) : NULL_VALUE;
                    }});
  return fields;
}

// Each probe's range over the runs and the spread's cause, as the JSON and
// the CSV carry them: KEY_low_UNIT and KEY_high_UNIT for each probe, null
// where a report has no readings of it.
std::vector<DataField> probe_fields() {
  std::vector<DataField> out;
  for (const Probe& p : PROBES)
    for (const bool high : {false, true})
      out.push_back({std::string(p.key) + (high ? "_high_" : "_low_") + p.unit,
                     [kind = p.kind, high](const CompareRow& w) -> Value {
                       const std::optional<Range> range = probe_range(w.report.runs, kind, w.report.version);
                       if (!range) return NULL_VALUE;
                       return Value(high ? range->high : range->low);
                     }});
  // The cause of a spread in doubt alone: null beside a stable report.
  out.push_back({"spread_cause", [](const CompareRow& w) {
                   std::vector<std::string> codes = doubt_codes(w, Doubt::Kind::Warning);
                   for (const std::string& c : doubt_codes(w, Doubt::Kind::Newer)) codes.push_back(c);
                   return Value(spread_in_doubt(codes) ? spread_cause_word(w.report.runs, w.report.version)
                                                       : std::nullopt);
                 }});
  return out;
}

// The words against the baseline in the order of what they say: the
// baseline, then faster, as fast, not told apart, slower, and unknown.
int versus_rank(const CompareRow& row) {
  switch (row.versus) {
    case Versus::Baseline: return 0;
    case Versus::Faster: return 1;
    case Versus::AsFast: return 2;
    case Versus::NotToldApart: return 3;
    case Versus::Slower: return 4;
    case Versus::TooFewRuns: return 5;
  }
  return 5;
}

// Doubts in the order of how much they weigh: stable first, then by the
// worst doubt's kind, then by how many.
int doubt_rank_of(const CompareRow& row) {
  int worst = 0;
  for (const Doubt& d : row.doubts) {
    switch (d.kind) {
      case Doubt::Kind::OlderFormat:
      case Doubt::Kind::NotKnown: worst = std::max(worst, 1); break;
      case Doubt::Kind::Newer:
      case Doubt::Kind::Warning: worst = std::max(worst, 2); break;
      case Doubt::Kind::Mark: worst = std::max(worst, 3); break;
    }
  }
  return worst * 1000 + static_cast<int>(std::min<std::size_t>(row.doubts.size(), 999));
}

// The speed against the baseline, with its interval where it has a word.
Column speed_column() {
  using R = const CompareRow&;
  return {.headers = [](Table) { return Headers{"speed"}; },
          .cells = [](R w, Table) { return Cells{{speed_text(w)}}; },
          .align = Align::Right, .page_class = "number speed",
          .fields = {{"relative_speed", [](R w) { return Value(w.relative); }},
                     {"relative_low", [](R w) { return worded(w) ? Value(w.relative_low) : NULL_VALUE; }},
                     {"relative_high", [](R w) { return worded(w) ? Value(w.relative_high) : NULL_VALUE; }},
                     {"p_value", [](R w) { return w.p_value ? Value(*w.p_value) : NULL_VALUE; }},
                     {"interval_widened", [](R w) { return Value(w.report.summary.interval.widened); }},
                     {"as_fast_as_baseline", [](R w) { return Value(as_fast_as_baseline(w)); }},
                     {"baseline", [](R w) { return Value(w.baseline); }}}};
}

// What the policy decided, and why; the terminal shows it before the
// doubts under each row.
Column decision_column() {
  using R = const CompareRow&;
  return {.headers = [](Table t) { return t == Table::Terminal ? Headers{} : Headers{"decision"}; },
          .cells = [](R w, Table t) {
            return t == Table::Terminal ? Cells{} : Cells{{decision_words(w.decided.decision)}};
          },
          .page_class = "decision", .sort_key = decision_rank,
          .fields = {{"decision", [](R w) { return Value(std::string(decision_words(w.decided.decision))); }},
                     {"reasons", [](R w) { return Value(w.decided.reasons); }},
                     {"granted_from", [](R w) {
                        return Value(w.decided.granted ? std::optional<std::string>(granted_words(*w.decided.granted))
                                                       : std::nullopt);
                      }},
                     {"granted_ms", [](R w) { return w.decided.granted ? whole(w.decided.granted_ms) : NULL_VALUE; }},
                     {"granted_held", [](R w) { return Value(held_words(w.decided.held)); }},
                     {"granted_above_median", [](R w) { return Value(w.decided.above_median); }},
                     {"granted_limits", [](R w) { return Value(granted_limits(w)); }, granted_limit_names()}}};
}

// The doubts: the terminal's line under each row starts with the
// decision, and a superseded report says by what it is superseded.
Column doubts_column() {
  using R = const CompareRow&;
  return {.headers = doubts_headers,
          .cells = [](R w, Table t) {
            if (t != Table::Terminal) return Cells{doubts_cell(w)};
            std::string said = verdict_text(w);
            if (w.decided.decision == Decision::Superseded)
              for (const Doubt& d : w.doubts)
                if (d.kind == Doubt::Kind::Mark && d.mark == Mark::Superseded) said = printable(d.detail, Shown::Utf8);
            return Cells{{std::string(decision_words(w.decided.decision)) + ": " + said}};
          },
          .page_class = "doubts", .sort_key = doubt_rank_of, .doubts = true, .fields = doubt_fields()};
}

// The page names the kovel that wrote each report, its format and the day
// it started; the JSON and the CSV hold the start's time.
Column written_by_column() {
  using R = const CompareRow&;
  return {.headers = [](Table t) { return t == Table::Page ? Headers{"written by"} : Headers{}; },
          .cells = [](R w, Table t) {
            // The version is outside text, cut as a label is; the rest is
            // kovel's own.
            const std::string version = cut_width(printable(w.report.build.kovel_version, Shown::Utf8), 16);
            // The day it started (the JSON and the CSV hold the time).
            const std::string started = cut_width(printable(w.report.started.substr(0, 10), Shown::Utf8), 10);
            return t == Table::Page ? Cells{{"kovel " + version + ", format " + std::to_string(w.report.version) +
                                             ", " + started}}
                                    : Cells{};
          },
          .page_class = "made",
          .fields = {{"format", [](R w) { return whole(w.report.version); }},
                     {"kovel_version", [](R w) { return Value(w.report.build.kovel_version); }},
                     {"started", [](R w) { return Value(w.report.started); }}}};
}

std::vector<Column> make_columns() {
  using R = const CompareRow&;
  return {
      {.fields = {{"file", [](R w) { return Value(data_file_name(w.file)); }}}},
      {.headers = [](Table) { return Headers{"label"}; },
       .cells = [](R w, Table) { return Cells{label_cell(w)}; },
       .terminal_width = 20, .published_width = 64, .page_class = "label",
       .fields = {{"label", [](R w) { return Value(w.report.label); }}}},
      {.headers = [](Table) { return Headers{"CPU"}; },
       .cells = [](R w, Table) { return Cells{cpu_cell(w)}; },
       .terminal_width = 20, .published_width = 64, .page_class = "cpu",
       .fields = {{"cpu_model", [](R w) { return Value(w.report.machine.cpu_model); }}}},
      {.headers = [](Table) { return Headers{"runs"}; },
       .cells = [](R w, Table) { return Cells{{std::to_string(w.report.runs.size())}}; },
       .align = Align::Right, .page_class = "number",
       .fields = {{"runs", [](R w) { return whole(static_cast<std::int64_t>(w.report.runs.size())); }}}},
      {.fields = {{"min", [](R w) { return whole(w.report.summary.min); }}}},
      {.headers = [](Table) { return Headers{"median ms"}; },
       .cells = [](R w, Table) { return Cells{{grouped(w.report.summary.median)}}; },
       .align = Align::Right, .page_class = "number",
       .fields = {{"median", [](R w) { return whole(w.report.summary.median); }}}},
      {.fields = {{"max", [](R w) { return whole(w.report.summary.max); }}}},
      // The terminal and the page leave the spread out, for room: the
      // speed's interval tells how far the runs agree.
      {.headers = [](Table t) { return t == Table::Markdown ? Headers{"spread"} : Headers{}; },
       .cells = [](R w, Table t) {
         return t == Table::Markdown ? Cells{{format_number("%.3f", w.report.summary.spread)}} : Cells{};
       },
       .align = Align::Right, .page_class = "number",
       .fields = {{"spread", [](R w) { return Value(w.report.summary.spread); }}}},
      speed_column(),
      {.headers = [](Table) { return Headers{"vs baseline"}; },
       .cells = [](R w, Table) { return Cells{{versus_word(w.versus)}}; },
       .sort_key = versus_rank,
       .fields = {{"versus_baseline", [](R w) { return Value(std::string(versus_word(w.versus))); }}}},
      decision_column(),
      doubts_column(),
      {.headers = limit_headers, .cells = limit_cells, .align = Align::Right, .page_class = "number",
       .fields = {{"limits", [](R w) { return Value(w.report.limits); }, limit_names()}}},
      // What the probes saw (version 4): their ranges over the runs, and
      // the cause of the spread they found. The page shows them in a table
      // of their own.
      {.fields = probe_fields()},
      written_by_column(),
  };
}

// A cell as a table writes it: outside text printable and cut to the
// table's width for the column, then escaped for the markup. In the
// terminal a CPU model too long for its column is shortened so that models
// stay apart (short_cpu_name).
std::string written(const Cell& cell, Table table, const Column& column) {
  switch (table) {
    case Table::Terminal:
      if (!cell.outside) return cell.text;
      if (column.page_class && std::string_view(column.page_class) == "cpu")
        return short_cpu_name(printable(cell.text, Shown::Utf8), column.terminal_width);
      return cut_width(printable(cell.text, Shown::Utf8), column.terminal_width);
    case Table::Markdown:
      return markdown_cell(cell.outside ? cut_width(cell.text, column.published_width) : cell.text);
    case Table::Page:
      return xml_escape(cell.outside ? cut_width(printable(cell.text, Shown::Utf8), column.published_width)
                                     : cell.text);
  }
  return cell.text;
}

}  // namespace

const std::vector<Column>& comparison_columns() {
  static const std::vector<Column> columns = make_columns();
  return columns;
}

BuiltTable build_table(const Comparison& comparison, Table table) {
  BuiltTable out;
  out.rows.resize(comparison.rows.size());
  // The page shows the doubts last, the terminal under each row.
  std::vector<const Column*> order, last;
  for (const Column& column : comparison_columns()) {
    if (!column.cells) continue;
    if (column.doubts && table == Table::Page) last.push_back(&column);
    else order.push_back(&column);
  }
  order.insert(order.end(), last.begin(), last.end());
  for (const Column* column : order) {
    const bool apart = column->doubts && table == Table::Terminal;
    if (!apart)
      for (const std::string& heading : column->headers(table))
        out.head.push_back({heading, column->align, column->page_class});
    for (std::size_t i = 0; i < comparison.rows.size(); i++)
      for (const Cell& cell : column->cells(comparison.rows[i], table)) {
        if (apart) out.doubts_apart.push_back(cell.text);
        else
          out.rows[i].push_back({written(cell, table, *column), column->align, column->page_class,
                                 column->sort_key ? std::optional(column->sort_key(comparison.rows[i])) : std::nullopt});
      }
  }
  return out;
}
