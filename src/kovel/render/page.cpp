// The comparison as one HTML page to publish. It is whole in itself: its
// style is inline, it loads nothing, it reads well without scripts, and it
// carries the comparison's JSON for anyone who checks a figure. The same
// reports in the same order give the same bytes: nothing in it comes from
// the clock.
#include <algorithm>

#include "kovel/render/render.h"
#include "kovel/render/report_text.h"
#include "kovel/report/audit.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"

namespace {

constexpr char STYLE[] =
    "body{font-family:sans-serif;margin:2em;color:#222;max-width:100em}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em}"
    "table{border-collapse:collapse;font-size:0.9em}"
    "th,td{border:1px solid #ccc;padding:0.3em 0.5em;text-align:left;vertical-align:top}"
    "td.number,th.number{text-align:right;font-variant-numeric:tabular-nums}"
    "td.speed{white-space:nowrap}"
    "tr.doubtful td{background:#fdecea}tr.doubtful td.doubts{color:#b2182b;font-weight:bold}"
    "tr.baseline td.label{font-weight:bold}td.doubts{color:#1b7837}"
    "td.label,td.cpu{min-width:10em;max-width:18em;overflow-wrap:anywhere}td.doubts{min-width:12em}"
    ".note,.left-out{color:#b2182b}"
    "details{margin:0.3em 0}summary{cursor:pointer}"
    "pre{background:#f6f6f6;padding:0.8em;overflow-x:auto;font-size:0.85em}"
    "figure{margin:0;overflow-x:auto}";

// Outside text for HTML: printable, with what HTML reserves as entities.
std::string html_text(const std::string& text, std::size_t columns) {
  return xml_escape(cut_width(printable(text, Shown::Utf8), columns));
}

std::string cell(const std::string& html, const char* cls = nullptr) {
  return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + html + "</td>";
}

// The heading: how many reports, the baseline, and when the latest of them
// was calibrated.
std::string heading(const Comparison& comparison) {
  const std::vector<CompareRow>& rows = comparison.rows;
  std::string latest;
  for (const CompareRow& row : rows) latest = std::max(latest, row.report.started);
  const auto baseline = std::find_if(rows.begin(), rows.end(), [](const CompareRow& r) { return r.baseline; });
  std::string out = "<h1>Calibrations compared</h1>\n<p class=\"summary\">" + std::to_string(rows.size()) +
                    (rows.size() == 1 ? " report" : " reports");
  if (!comparison.rejected.empty()) out += ", " + std::to_string(comparison.rejected.size()) + " left out";
  if (baseline != rows.end()) out += "; baseline <strong>" + html_text(baseline->report.label, 64) + "</strong>";
  if (!latest.empty()) out += "; the latest calibration started " + html_text(latest, 64);
  out += ".</p>\n";
  for (const std::string& note :
       versus_notes(comparison, [](const std::string& label) { return html_text(label, 64); }))
    out += "<p class=\"note\"><strong>Note:</strong> " + note + "</p>\n";
  if (comparison.baseline_doubtful)
    out += std::string("<p class=\"note\"><strong>Note:</strong> ") + DOUBTFUL_BASELINE + "</p>\n";
  return out;
}

// The table: the columns with all seven limits, and each row's doubts
// last; doubtful rows stand out.
std::string table(const Comparison& comparison) {
  const BuiltTable built = build_table(comparison, Table::Page);
  std::string out = "<table>\n<thead><tr>";
  for (const TableCell& h : built.head)
    out += std::string(h.align == Align::Right ? "<th class=\"number\">" : "<th>") + h.text + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < built.rows.size(); i++) {
    const CompareRow& row = comparison.rows[i];
    std::vector<std::string> classes;
    if (!doubts_of(row).empty()) classes.push_back("doubtful");
    if (row.baseline) classes.push_back("baseline");
    out += "<tr" + (classes.empty() ? std::string() : " class=\"" + join(classes, " ") + "\"") + ">";
    for (const TableCell& c : built.rows[i]) out += cell(c.text, c.page_class);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  if (!comparison.rejected.empty()) {
    out += "<h2>Left out</h2>\n<ul class=\"left-out\">\n";
    for (const Rejected& r : comparison.rejected)
      out += "<li><code>" + html_text(r.file, 200) + "</code>: " + xml_escape(r.reason) + "</li>\n";
    out += "</ul>\n";
  }
  return out;
}

// The chart, the same drawing as --svg, inline.
std::string chart(const Comparison& comparison) {
  std::string svg = render_svg(comparison);
  svg.erase(0, svg.find('\n') + 1);  // the XML declaration has no place inside HTML
  return "<h2>Chart</h2>\n<figure>\n" + svg + "</figure>\n";
}

// Each report in words, as kovel show gives it, folded away.
std::string reports_in_words(const Comparison& comparison) {
  std::string out = "<h2>Each report in full</h2>\n";
  for (const CompareRow& row : comparison.rows)
    out += "<details><summary>" + html_text(row.report.label, 64) + " (" + html_text(row.file, 200) +
           ")</summary>\n<pre>" + xml_escape(report_text(row.file, row.report, audit(row.report))) +
           "</pre></details>\n";
  return out;
}

// The comparison's JSON, as compare --json prints it, with every < written
// as \u003c (which JSON reads as the same text), so that nothing in it can
// end its script element.
std::string embedded_json(const Comparison& comparison) {
  std::string json;
  for (const char c : render_json(comparison)) {
    if (c == '<') json += "\\u003c";
    else json += c;
  }
  return "<script type=\"application/json\" id=\"comparison\">\n" + json + "</script>\n";
}

bool is_kovel_page(std::string_view text) {
  return text.starts_with("<!DOCTYPE html>") && text.find(PAGE_GENERATOR) != std::string_view::npos;
}

}  // namespace

// Far more than a page of a thousand reports.
const MadeFile PAGE_FILE{MadeKind::Page, "--html", "compare", 64 << 20, is_kovel_page, true};

std::string render_html(const Comparison& comparison) {
  return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
         PAGE_GENERATOR + "\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>kovel calibrations compared</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n" +
         heading(comparison) + table(comparison) + chart(comparison) + reports_in_words(comparison) +
         embedded_json(comparison) + "</body>\n</html>\n";
}
