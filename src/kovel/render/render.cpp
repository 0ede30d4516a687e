#include "kovel/render/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/benchmark_definition.h"
#include "kovel/render/advice.h"
#include "kovel/report/figures.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"
#include "kovel/text/wrap.h"

std::string calibrate_text(const Report& r, const std::optional<std::string>& output,
                           const std::optional<std::string>& forecast, const std::optional<RunPlan>& stopped_early) {
  std::string out = "runs (ms):";
  for (const RunRecord& c : r.runs) out += ' ' + grouped(c.msecs);
  out += "\nmin " + grouped(r.summary.min) + " ms, median " + grouped(r.summary.median) + " ms, max " +
         grouped(r.summary.max) + " ms, spread " + format_number("%.3f", r.summary.spread) + "\n";
  out += "speed " + grouped(std::llround(r.summary.calls_per_second)) + " search calls per second\n";
  if (r.warnings.empty()) {
    out += "verdict: stable\n";
  } else {
    out += "verdict: " + std::to_string(r.warnings.size()) +
           (r.warnings.size() == 1 ? " warning (" : " warnings (") +
           join(r.warnings, ", ", [](const Warning& w) { return w.code; }) + ")\n";
  }
  out += limitstext(r.summary.median) + wrap_lines(interval_text(r), 80) + "\n";
  if (stopped_early) out += wrap_lines(early_stop_text(r.runs.size(), *stopped_early), 80) + "\n";
  if (forecast) out += wrap_lines(*forecast + ".", 80) + "\n";
  const std::vector<std::string> advice = advice_lines(r.warnings);
  if (!advice.empty()) {
    out += "What the doubts come from:\n";
    for (const std::string& line : advice) out += wrap_lines("  " + line, 80) + "\n";
  }
  return out + wrap_lines(next_step_text(r.warnings, output), 80) + "\n";
}

std::string interval_text(const Report& r) {
  const Interval& i = r.summary.interval;
  if (r.runs.size() < 2) return "One run gives no interval for the median: how far the limits may be off is unknown.";
  // The interval holds the median with at least 95 % confidence when its
  // coverage reaches that; a smaller one is named by its own.
  std::string confidence = i.coverage >= INTERVAL_COVERAGE ? "95" : format_number("%.1f", i.coverage * 100);
  if (confidence.ends_with(".0")) confidence.resize(confidence.size() - 2);
  const Limit& last = r.limits.back();
  // Widened where the runs resembled their neighbours, and said why.
  const std::string allowing =
      i.widened > 1 ? ", drawn " + format_number("%.2f", i.widened) +
                          " times as wide for runs that resembled their neighbours (lag-one rank correlation " +
                          format_number("%.2f", i.neighbours.value_or(0)) + ")"
                    : ", for runs that vary independently";
  return "The median is known to \u00b1" + format_number("%.1f", r.summary.precision * 100) + " % (" +
         confidence + " % interval " + grouped(i.low) + "\u2013" + grouped(i.high) + " ms" + allowing +
         "); the limits may be that much off either way; " + std::to_string(last.nurses) +
         " nurses: " + grouped_hundredths(last.low) + "\u2013" + grouped_hundredths(last.high) + " s.";
}

std::string early_stop_text(std::size_t runs, const RunPlan& plan) {
  return "The runs stopped at " + std::to_string(runs) + " of at most " + std::to_string(plan.max_runs) +
         ", once the median was within \u00b1" + percent_text(plan.target) +
         ". Runs that stop early because they happened to agree give a narrower interval than their machine "
         "deserves: of such calibrations about 9 in 10 hold the median where the runs vary by about the target, "
         "fewer where they vary more; over all calibrations, 95 in 100 do.";
}

std::vector<std::string> wrap_list(const std::string& list, std::size_t width) {
  std::vector<std::string> out;
  std::string line;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t comma = std::min(list.find(", ", at), list.find("; ", at));
    const std::size_t end = comma == std::string::npos ? list.size() : comma + 1;
    const std::string part = list.substr(at, end - at);
    if (!line.empty() && display_width(line) + 1 + display_width(part) > width) {
      out.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += part;
    at = comma == std::string::npos ? list.size() : comma + 2;
  }
  out.push_back(line);
  return out;
}

std::string render_text(const Comparison& comparison) {
  // Each report takes a line of figures and, under it, its doubts, so that
  // ordinary reports fit 100 columns however many doubts they carry. The
  // columns are aligned left, so that the doubts line up under them.
  const BuiltTable table = build_table(comparison, Table::Terminal);
  std::vector<std::vector<TableCell>> all = {table.head};
  all.insert(all.end(), table.rows.begin(), table.rows.end());
  const std::size_t text_width = std::clamp<std::size_t>(comparison.columns, MIN_TEXT_WIDTH, TEXT_WIDTH);
  const auto widths = [&] {
    std::vector<std::size_t> width(table.head.size(), 0);
    for (const auto& line : all)
      for (std::size_t c = 0; c < line.size(); c++) width[c] = std::max(width[c], display_width(line[c].text));
    return width;
  };
  std::vector<std::size_t> width = widths();
  const auto line_width = [&] {
    std::size_t total = 0;
    for (const std::size_t w : width) total += w + 2;
    return total - 2;
  };
  // A narrow terminal takes its room first from the speeds' intervals (the
  // word beside each says what its interval shows; the JSON keeps them),
  // then from the label and the CPU (the first two columns), each down to
  // NARROWEST_NAME columns.
  if (line_width() > text_width)
    for (std::size_t c = 0; c < table.head.size(); c++)
      if (table.head[c].text == "speed")
        for (std::size_t i = 1; i < all.size(); i++)
          all[i][c].text = all[i][c].text.substr(0, all[i][c].text.find(" ("));
  width = widths();
  if (line_width() > text_width && width.size() > 2) {
    const std::size_t over = line_width() - text_width;
    for (std::size_t c = 0; c < 2; c++) {
      const std::size_t cut = std::max<std::size_t>(NARROWEST_NAME, width[c] > (over + 1) / 2 ? width[c] - (over + 1) / 2 : 0);
      for (std::size_t i = 1; i < all.size(); i++)
        if (display_width(all[i][c].text) > cut)
          all[i][c].text = c == 1 ? short_cpu_name(all[i][c].text, cut) : cut_width(all[i][c].text, cut);
    }
    width = widths();
  }
  std::string out;
  for (std::size_t i = 0; i < all.size(); i++) {
    std::string text;
    for (std::size_t c = 0; c < all[i].size(); c++) {
      text += all[i][c].text;
      if (c + 1 < all[i].size()) text += std::string(width[c] - display_width(all[i][c].text) + 2, ' ');
    }
    out += text + '\n';
    if (i > 0)
      for (const std::string& line : wrap_list(table.doubts_apart[i - 1], text_width - 2)) out += "  " + line + '\n';
  }
  for (const std::string& note : versus_notes(comparison, [](const std::string& label) {
         return cut_width(printable(label, Shown::Utf8), 64);
       }))
    out += wrap_lines("note: " + note, text_width) + "\n";
  if (comparison.baseline_doubtful) out += wrap_lines(std::string("note: ") + DOUBTFUL_BASELINE, text_width) + "\n";
  if (const auto note = granted_note(comparison, [](const std::string& label) {
        return cut_width(printable(label, Shown::Utf8), 64);
      }))
    out += wrap_lines("note: " + *note, text_width) + "\n";
  out += wrap_lines("note: " + decisions_note(comparison, [](const std::string& name) {
                      return cut_width(printable(name, Shown::Utf8), 64);
                    }),
                    text_width) +
         "\n";
  for (const Rejected& r : comparison.rejected)
    out += "left out: " + printable(r.file, Shown::Utf8) + ": " + r.reason + "\n";
  return out;
}

namespace {

// A file's name without its folders, on any system's separators.
std::string file_name_alone(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

}  // namespace

Comparison published(const Comparison& comparison) {
  Comparison out = comparison;
  if (out.full_paths) return out;
  for (CompareRow& row : out.rows) row.file = file_name_alone(row.file);
  for (Rejected& r : out.rejected) r.file = file_name_alone(r.file);
  // A policy is named by its file, which may lie in the organiser's folders.
  out.policy.name = file_name_alone(out.policy.name);
  return out;
}

std::string render_markdown(const Comparison& whole) {
  const Comparison comparison = published(whole);
  const BuiltTable table = build_table(comparison, Table::Markdown);
  std::string out = "|", rule = "|";
  for (const TableCell& h : table.head) {
    out += ' ' + h.text + " |";
    rule += h.align == Align::Right ? "---:|" : "---|";
  }
  out += "\n" + rule + "\n";
  for (const auto& row : table.rows) {
    out += '|';
    for (const TableCell& c : row) out += ' ' + c.text + " |";
    out += '\n';
  }
  for (const std::string& note :
       versus_notes(comparison, [](const std::string& label) { return markdown_cell(cut_width(label, 64)); }))
    out += "\n**Note:** " + note + "\n";
  if (comparison.baseline_doubtful) out += std::string("\n**Note:** ") + DOUBTFUL_BASELINE + "\n";
  if (const auto note =
          granted_note(comparison, [](const std::string& label) { return markdown_cell(cut_width(label, 64)); }))
    out += "\n**Note:** " + *note + "\n";
  out += "\n**Note:** " +
         decisions_note(comparison, [](const std::string& name) { return markdown_cell(cut_width(name, 64)); }) + "\n";
  if (!comparison.rejected.empty()) {
    out += "\n**Left out:**\n\n";
    for (const Rejected& r : comparison.rejected)
      out += "- " + markdown_cell(cut_width(r.file, 200)) + ": " + markdown_cell(r.reason) + "\n";
  }
  return out;
}

namespace {

// Whether a spreadsheet may take the field for a formula: it starts with =,
// +, -, @, a tab or a carriage return, or with their fullwidth forms, or
// with = or @ after spaces (no-break ones too), which spreadsheets skip.
bool starts_like_formula(std::string_view field) {
  if (!field.empty() && (field[0] == '\t' || field[0] == '\r')) return true;
  std::size_t at = 0;
  const auto skip = [&](std::string_view space) {
    if (field.substr(at).starts_with(space)) return at += space.size(), true;
    return false;
  };
  while (skip(" ") || skip("\xc2\xa0")) {
  }
  const std::string_view rest = field.substr(at);
  const bool spaced = at > 0;
  for (const std::string_view sign : {"=", "@", "\xef\xbc\x9d", "\xef\xbc\xa0"})  // = @ and fullwidth
    if (rest.starts_with(sign)) return true;
  for (const std::string_view sign : {"+", "-", "\xef\xbc\x8b", "\xef\xbc\x8d"})  // + - and fullwidth
    if (!spaced && rest.starts_with(sign)) return true;
  return false;
}

// One CSV field as RFC 4180 quotes it. Outside text is shown printable, and
// a field a spreadsheet would take for a formula (one that starts with =,
// +, -, @, a tab or a carriage return) gets a leading apostrophe, which
// spreadsheets read as "text follows".
std::string csv_text(std::string_view outside) {
  std::string field = printable(outside, Shown::Utf8);
  if (starts_like_formula(field)) field.insert(0, 1, '\'');
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (const char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string csv_list(const std::vector<std::string>& items) { return csv_text(join(items)); }

std::string csv_bool(bool value) { return value ? "true" : "false"; }

// JSON with every character that is unsafe to show (the marks that reorder
// text, invisible format characters, line separators, C1 controls,
// noncharacters) written as a \u escape, which reads back as the same
// text: a terminal or an editor that shows the JSON cannot be tricked. Such
// characters stand only inside strings.
std::string with_unsafe_escaped(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    char32_t cp = 0;
    const std::size_t len =
        static_cast<unsigned char>(json[i]) >= 0x80 ? utf8_sequence(std::string_view(json).substr(i), cp) : 0;
    if (len == 0 || !is_unsafe_char(cp)) {
      const std::size_t n = len == 0 ? 1 : len;
      out.append(json, i, n);
      i += n;
      continue;
    }
    const auto unit = [&](unsigned u) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    };
    if (cp < 0x10000) {
      unit(static_cast<unsigned>(cp));
    } else {  // a surrogate pair
      unit(0xd800 + static_cast<unsigned>((cp - 0x10000) >> 10));
      unit(0xdc00 + static_cast<unsigned>((cp - 0x10000) & 0x3ff));
    }
    i += len;
  }
  return out;
}

// A value as the JSON carries it.
Document json_of(const Value& value) {
  return std::visit(
      [](const auto& v) -> Document {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::optional<std::string>>) return v ? Document(*v) : Document(nullptr);
        else if constexpr (std::is_same_v<T, std::vector<Limit>>) return limits_json(v, true);
        else if constexpr (std::is_same_v<T, std::optional<std::vector<Limit>>>)
          return v ? limits_json(*v, false) : Document(nullptr);
        else return Document(v);
      },
      value);
}

// A value as the CSV carries it, in one field or, for the limits, one for
// each nurse count.
std::vector<std::string> csv_of(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::vector<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return {csv_text(v)};
        else if constexpr (std::is_same_v<T, std::optional<std::string>>) return {v ? csv_text(*v) : ""};
        else if constexpr (std::is_same_v<T, std::int64_t>) return {std::to_string(v)};
        else if constexpr (std::is_same_v<T, double>) return {format_number("%.6g", v)};
        else if constexpr (std::is_same_v<T, bool>) return {csv_bool(v)};
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) return {csv_list(v)};
        else if constexpr (std::is_same_v<T, std::optional<std::vector<Limit>>>) {
          std::vector<std::string> fields(NURSE_COUNTS.size());  // empty where none is granted
          if (v)
            for (std::size_t i = 0; i < v->size() && i < fields.size(); i++)
              fields[i] = format_number("%.2f", (*v)[i].seconds);
          return fields;
        } else {
          std::vector<std::string> fields;
          for (const Limit& l : v) fields.push_back(format_number("%.2f", l.seconds));
          for (const Limit& l : v) {
            fields.push_back(format_number("%.2f", l.low));
            fields.push_back(format_number("%.2f", l.high));
          }
          return fields;
        }
      },
      value);
}

}  // namespace

std::string render_json(const Comparison& comparison) {
  Document reports = Document::array();
  for (const CompareRow& row : comparison.rows) {
    Document report = Document::object();
    for (const Column& column : comparison_columns())
      for (const DataField& field : column.fields) report[field.name] = json_of(field.value(row));
    reports.push_back(std::move(report));
  }
  Document rejected = Document::array();
  for (const Rejected& r : comparison.rejected)
    rejected.push_back({{"file", data_file_name(r.file)}, {"reason", r.reason}});
  const Words words = words_of(comparison.rows);
  const Document out = {{"reports", reports},
                        {"rejected", rejected},
                        {"baseline_doubtful", comparison.baseline_doubtful},
                        {"baseline_rule", comparison.baseline_rule},
                        {"policy", policy_echo(comparison.policy)},
                        {"reports_needing_action", needing_action(comparison.rows)},
                        {"words",
                         {{"margin", comparison.margin},
                          {"rule", "Benjamini-Hochberg"},
                          {"false_share", FALSE_SHARE},
                          {"rows_judged", words.judged},
                          {"rows_told_apart", words.told},
                          {"confidence", words.confidence}}}};
  return with_unsafe_escaped(dump_json(out)) + "\n";
}

std::string render_csv(const Comparison& comparison) {
  // The fields of the JSON, the limits one field each, then whether the
  // baseline is doubtful and how it was chosen, and, for the reports left
  // out, a row with their file and the reason.
  std::vector<std::string> names;
  for (const Column& column : comparison_columns())
    for (const DataField& field : column.fields) names.insert(names.end(), field.csv_names.begin(), field.csv_names.end());
  std::string out = join(names, ",") + ",baseline_doubtful,baseline_rule,left_out\r\n";
  const std::string doubtful = csv_bool(comparison.baseline_doubtful) + "," + csv_text(comparison.baseline_rule);
  for (const CompareRow& row : comparison.rows) {
    std::vector<std::string> fields;
    for (const Column& column : comparison_columns())
      for (const DataField& field : column.fields) {
        const std::vector<std::string> more = csv_of(field.value(row));
        fields.insert(fields.end(), more.begin(), more.end());
      }
    out += join(fields, ",") + "," + doubtful + ",\r\n";
  }
  for (const Rejected& r : comparison.rejected) {
    std::vector<std::string> fields(names.size());  // empty but for the file
    fields[0] = csv_text(data_file_name(r.file));
    out += join(fields, ",") + "," + doubtful + "," + csv_text(r.reason) + "\r\n";
  }
  return out;
}

std::string csv_field(std::string_view outside) { return csv_text(outside); }

std::string json_shown_safely(const std::string& json) { return with_unsafe_escaped(json); }
