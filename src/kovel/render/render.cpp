#include "kovel/render/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/benchmark_definition.h"
#include "kovel/report/figures.h"
#include "kovel/report/write.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"
#include "kovel/text/wrap.h"

std::string calibrate_text(const Report& r) {
  std::string out = "runs (ms):";
  for (const RunRecord& c : r.runs) out += ' ' + std::to_string(c.msecs);
  char line[256];
  std::snprintf(line, sizeof line,
                "\nmin %d ms, median %d ms, max %d ms, spread %.3f\n"
                "speed %.0f search calls per second\n",
                r.summary.min, r.summary.median, r.summary.max, r.summary.spread,
                r.summary.calls_per_second);
  out += line;
  if (r.warnings.empty()) {
    out += "verdict: stable\n";
  } else {
    out += "verdict: " + std::to_string(r.warnings.size()) +
           (r.warnings.size() == 1 ? " warning (" : " warnings (") +
           join(r.warnings, ", ", [](const Warning& w) { return w.code; }) + ")\n";
  }
  return out + limitstext(r.summary.median) + wrap_lines(interval_text(r), 80) + "\n";
}

std::string interval_text(const Report& r) {
  const Interval& i = r.summary.interval;
  if (r.runs.size() < 2) return "One run gives no interval for the median: how far the limits may be off is unknown.";
  // The interval holds the median with at least 95 % confidence when its
  // coverage reaches that; a smaller one is named by its own.
  std::string confidence = i.coverage >= INTERVAL_COVERAGE ? "95" : format_number("%.1f", i.coverage * 100);
  if (confidence.ends_with(".0")) confidence.resize(confidence.size() - 2);
  const Limit& last = r.limits.back();
  return "The median is known to \u00b1" + format_number("%.1f", r.summary.precision * 100) + " % (" +
         confidence + " % interval " + grouped(i.low) + "\u2013" + grouped(i.high) +
         " ms); the limits may be that much off either way; " + std::to_string(last.nurses) +
         " nurses: " + format_number("%.2f", last.low) + "\u2013" + format_number("%.2f", last.high) + " s.";
}

std::string verdict_text(const CompareRow& row) {
  const std::vector<std::string> doubts = doubts_of(row);
  if (doubts.empty()) return "stable";
  // The warning codes come from the report and are cut; the marks are
  // kovel's own. Every one is shown.
  const std::size_t codes = row.warnings.size();
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < doubts.size(); i++)
    parts.push_back(i < codes ? cut_width(printable(doubts[i]), 40) : doubts[i]);
  return join(parts);
}

std::vector<std::string> wrap_list(const std::string& list, std::size_t width) {
  std::vector<std::string> out;
  std::string line;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t comma = list.find(", ", at);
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

std::string speed_figure(double relative) {
  int decimals = 2;
  if (relative > 0 && relative < 0.01)
    decimals = std::min(12, 1 - static_cast<int>(std::floor(std::log10(relative))));
  return format_number(("%." + std::to_string(decimals) + "fx").c_str(), relative);
}

std::string speed_text(const CompareRow& row) {
  if (row.baseline) return speed_figure(row.relative) + " baseline";
  const auto bare = [](double v) {
    std::string t = speed_figure(v);
    return t.substr(0, t.size() - 1);
  };
  return speed_figure(row.relative) + " (" + bare(row.relative_low) + "\u2013" + bare(row.relative_high) +
         ")" + (as_fast_as_baseline(row) ? " as fast" : "");
}

std::string cpu_name(const Report& r) { return r.machine.cpu_model.value_or("unknown"); }

std::string render_text(const Comparison& comparison) {
  // Each report takes a line of figures and, under it, its verdict, so that
  // ordinary reports fit 100 columns however many doubts they carry.
  std::vector<std::vector<std::string>> cells = {
      {"label", "CPU", "runs", "median ms", "spread", "speed", "120 nurses"}};
  for (const CompareRow& row : comparison.rows) {
    const Report& r = row.report;
    cells.push_back({cut_width(printable(r.label, Shown::Utf8), 20),
                     cut_width(printable(cpu_name(r), Shown::Utf8), 24),
                     std::to_string(r.runs.size()), std::to_string(r.summary.median),
                     format_number("%.3f", r.summary.spread), speed_text(row),
                     format_number("%.2f s", r.limits.back().seconds)});
  }
  std::vector<std::size_t> width(cells[0].size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); c++) width[c] = std::max(width[c], display_width(line[c]));
  std::string out;
  for (std::size_t i = 0; i < cells.size(); i++) {
    std::string text;
    for (std::size_t c = 0; c < cells[i].size(); c++) {
      text += cells[i][c];
      if (c + 1 < cells[i].size()) text += std::string(width[c] - display_width(cells[i][c]) + 2, ' ');
    }
    out += text + '\n';
    if (i > 0)
      for (const std::string& line : wrap_list(verdict_text(comparison.rows[i - 1]), TEXT_WIDTH - 2))
        out += "  " + line + '\n';
  }
  if (comparison.baseline_doubtful) out += std::string("note: ") + DOUBTFUL_BASELINE + "\n";
  for (const Rejected& r : comparison.rejected)
    out += "left out: " + printable(r.file, Shown::Utf8) + ": " + r.reason + "\n";
  return out;
}

std::string render_markdown(const Comparison& comparison) {
  const std::vector<CompareRow>& rows = comparison.rows;
  std::string out = "| label | CPU | runs | median ms | spread | speed | verdict |";
  std::string rule = "|---|---|---:|---:|---:|---:|---|";
  if (!rows.empty())
    for (const Limit& l : rows.front().report.limits) {
      out += ' ' + std::to_string(l.nurses) + " nurses (s) |";
      rule += "---:|";
    }
  out += "\n" + rule + "\n";
  for (const CompareRow& row : rows) {
    const Report& r = row.report;
    out += "| " + markdown_cell(cut_width(r.label, 64)) + " | " +
           markdown_cell(cut_width(cpu_name(r), 64)) + " | " +
           std::to_string(r.runs.size()) + " | " + std::to_string(r.summary.median) + " | " +
           format_number("%.3f", r.summary.spread) + " | " + speed_text(row) + " | " +
           markdown_cell(verdict_text(row)) + " |";
    for (const Limit& l : r.limits) out += ' ' + format_number("%.2f", l.seconds) + " |";
    out += '\n';
  }
  if (comparison.baseline_doubtful) out += std::string("\n**Note:** ") + DOUBTFUL_BASELINE + "\n";
  if (!comparison.rejected.empty()) {
    out += "\n**Left out:**\n\n";
    for (const Rejected& r : comparison.rejected)
      out += "- " + markdown_cell(cut_width(r.file, 200)) + ": " + markdown_cell(r.reason) + "\n";
  }
  return out;
}

namespace {

// A file name as JSON holds it: one that is not UTF-8 shown escaped rather
// than mangled.
std::string json_file_name(const std::string& file) {
  return is_well_formed(file) ? file : printable(file, Shown::Utf8);
}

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

// One column of a compared report, as the JSON and the CSV both carry it:
// the JSON's member, and the CSV's fields (the limits take one field for
// each nurse count).
struct Column {
  std::string name;
  Document (*json)(const CompareRow&);
  std::vector<std::string> (*csv)(const CompareRow&);
  std::vector<std::string> csv_names = {name};
};

std::vector<std::string> limit_names() {
  std::vector<std::string> names;
  for (const int nurses : NURSE_COUNTS) names.push_back("limit_" + std::to_string(nurses));
  return names;
}

using Fields = std::vector<std::string>;

// The columns of a compared report, in order.
const std::vector<Column>& report_columns() {
  static const std::vector<Column> columns = {
      {"file", [](const CompareRow& w) { return Document(json_file_name(w.file)); },
       [](const CompareRow& w) { return Fields{csv_text(json_file_name(w.file))}; }},
      {"label", [](const CompareRow& w) { return Document(w.report.label); },
       [](const CompareRow& w) { return Fields{csv_text(w.report.label)}; }},
      {"cpu_model",
       [](const CompareRow& w) {
         const auto& model = w.report.machine.cpu_model;
         return model ? Document(*model) : Document(nullptr);
       },
       [](const CompareRow& w) {
         const auto& model = w.report.machine.cpu_model;
         return Fields{model ? csv_text(*model) : ""};
       }},
      {"runs", [](const CompareRow& w) { return Document(w.report.runs.size()); },
       [](const CompareRow& w) { return Fields{std::to_string(w.report.runs.size())}; }},
      {"min", [](const CompareRow& w) { return Document(w.report.summary.min); },
       [](const CompareRow& w) { return Fields{std::to_string(w.report.summary.min)}; }},
      {"median", [](const CompareRow& w) { return Document(w.report.summary.median); },
       [](const CompareRow& w) { return Fields{std::to_string(w.report.summary.median)}; }},
      {"max", [](const CompareRow& w) { return Document(w.report.summary.max); },
       [](const CompareRow& w) { return Fields{std::to_string(w.report.summary.max)}; }},
      {"spread", [](const CompareRow& w) { return Document(w.report.summary.spread); },
       [](const CompareRow& w) { return Fields{format_number("%.6g", w.report.summary.spread)}; }},
      {"relative_speed", [](const CompareRow& w) { return Document(w.relative); },
       [](const CompareRow& w) { return Fields{format_number("%.6g", w.relative)}; }},
      {"relative_low", [](const CompareRow& w) { return Document(w.relative_low); },
       [](const CompareRow& w) { return Fields{format_number("%.6g", w.relative_low)}; }},
      {"relative_high", [](const CompareRow& w) { return Document(w.relative_high); },
       [](const CompareRow& w) { return Fields{format_number("%.6g", w.relative_high)}; }},
      {"as_fast_as_baseline", [](const CompareRow& w) { return Document(as_fast_as_baseline(w)); },
       [](const CompareRow& w) { return Fields{csv_bool(as_fast_as_baseline(w))}; }},
      {"baseline", [](const CompareRow& w) { return Document(w.baseline); },
       [](const CompareRow& w) { return Fields{csv_bool(w.baseline)}; }},
      {"warnings", [](const CompareRow& w) { return Document(w.warnings); },
       [](const CompareRow& w) { return Fields{csv_list(w.warnings)}; }},
      {"unstated_warnings", [](const CompareRow& w) { return Document(w.unstated); },
       [](const CompareRow& w) { return Fields{csv_list(w.unstated)}; }},
      {"outlier", [](const CompareRow& w) { return Document(w.outlier); },
       [](const CompareRow& w) { return Fields{csv_bool(w.outlier)}; }},
      {"edited", [](const CompareRow& w) { return Document(!w.unstated.empty()); },
       [](const CompareRow& w) { return Fields{csv_bool(!w.unstated.empty())}; }},
      {"no_cpu_model", [](const CompareRow& w) { return Document(!w.report.machine.cpu_model); },
       [](const CompareRow& w) { return Fields{csv_bool(!w.report.machine.cpu_model)}; }},
      {"shared_label", [](const CompareRow& w) { return Document(w.shared_label); },
       [](const CompareRow& w) { return Fields{csv_bool(w.shared_label)}; }},
      {"label_refused", [](const CompareRow& w) { return Document(w.label_problem.has_value()); },
       [](const CompareRow& w) { return Fields{csv_bool(w.label_problem.has_value())}; }},
      {"limits", [](const CompareRow& w) { return limits_json(w.report.limits, true); },
       [](const CompareRow& w) {
         Fields fields;
         for (const Limit& l : w.report.limits) fields.push_back(format_number("%.2f", l.seconds));
         return fields;
       },
       limit_names()},
  };
  return columns;
}

}  // namespace

std::string render_json(const Comparison& comparison) {
  Document reports = Document::array();
  for (const CompareRow& row : comparison.rows) {
    Document report = Document::object();
    for (const Column& column : report_columns()) report[column.name] = column.json(row);
    reports.push_back(std::move(report));
  }
  Document rejected = Document::array();
  for (const Rejected& r : comparison.rejected)
    rejected.push_back({{"file", json_file_name(r.file)}, {"reason", r.reason}});
  const Document out = {{"reports", reports},
                        {"rejected", rejected},
                        {"baseline_doubtful", comparison.baseline_doubtful}};
  return with_unsafe_escaped(dump_json(out)) + "\n";
}

std::string render_csv(const Comparison& comparison) {
  // The columns of the JSON, the limits one column each, then whether the
  // baseline is doubtful and, for the reports left out, a row with their
  // file and the reason.
  Fields names;
  for (const Column& column : report_columns())
    names.insert(names.end(), column.csv_names.begin(), column.csv_names.end());
  std::string out = join(names, ",") + ",baseline_doubtful,left_out\r\n";
  const std::string doubtful = csv_bool(comparison.baseline_doubtful);
  for (const CompareRow& row : comparison.rows) {
    Fields fields;
    for (const Column& column : report_columns()) {
      const Fields more = column.csv(row);
      fields.insert(fields.end(), more.begin(), more.end());
    }
    out += join(fields, ",") + "," + doubtful + ",\r\n";
  }
  for (const Rejected& r : comparison.rejected) {
    Fields fields(names.size());  // empty but for the file
    fields[0] = csv_text(json_file_name(r.file));
    out += join(fields, ",") + "," + doubtful + "," + csv_text(r.reason) + "\r\n";
  }
  return out;
}
