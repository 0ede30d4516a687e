// The comparison as one HTML page to publish. It is whole in itself: its
// style is inline, it loads nothing, it reads well without scripts, and it
// carries the comparison's JSON for anyone who checks a figure. The same
// reports in the same order give the same bytes: nothing in it comes from
// the clock.
#include <algorithm>

#include "kovel/render/render.h"
#include "kovel/render/report_text.h"
#include "kovel/report/audit.h"
#include "kovel/report/doubt.h"
#include "kovel/report/verdict.h"
#include "kovel/text/escape.h"
#include "kovel/text/join.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"

namespace {

// The table takes the page's width and wraps its words (labels, CPU
// names, doubts, headings) to fit a laptop's screen; on a narrower one it
// scrolls in its own box.
constexpr char STYLE[] =
    "body{font-family:sans-serif;margin:1em;color:#222;max-width:110em}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em}"
    ".table-box{overflow:auto;max-height:85vh}"
    "table.reports thead th{position:sticky;top:0;z-index:1}"
    "label.filter{display:block;margin:0.5em 0}"
    "table.reports,table.probes{border-collapse:collapse;font-size:0.85em}table.reports{width:100%}"
    "th,td{border:1px solid #ccc;padding:0.3em;text-align:left;vertical-align:top}"
    "th{font-weight:bold;background:#f4f4f4}"
    "td.number,th.number{text-align:right;font-variant-numeric:tabular-nums}"
    "td.number{white-space:nowrap}"
    "tr.doubtful td{background:#fdecea}tr.doubtful td.doubts{color:#b2182b;font-weight:bold}"
    "tr.baseline td.label{font-weight:bold}td.doubts{color:#1b7837}"
    "td.label,td.cpu{min-width:6em;overflow-wrap:anywhere}td.doubts{min-width:11em;overflow-wrap:anywhere}"
    "td.made{min-width:6.5em}"
    "th[aria-sort=ascending]::after{content:' \\25b2'}th[aria-sort=descending]::after{content:' \\25bc'}"
    ".note,.left-out{color:#b2182b}.about{color:#444}"
    "dl.reading dt{font-weight:bold;margin-top:0.6em}dl.reading dd{margin-left:1.5em}"
    "details{margin:0.3em 0}summary{cursor:pointer}"
    "pre{background:#f6f6f6;padding:0.8em;overflow-x:auto;font-size:0.85em}"
    "figure{margin:0;overflow-x:auto}";

// Sorts the table by a column when its heading is clicked, or chosen from
// the keyboard (Tab to it, then Enter or Space): by a cell's data-sort where
// it has one (the words against the baseline and the doubts, in the order
// of what they mean), else numbers by value (thousands marks and units read
// away) and words as words; equal keys keep their order. The first choice
// sorts up, the next down. The page reads the same without it.
constexpr char SORTING[] =
    "(function(){var t=document.querySelector('table.reports');if(!t)return;"
    "var h=t.tHead.rows[0].cells;"
    "function key(r,c){var e=r.cells[c],k=e.getAttribute('data-sort');if(k!==null)return parseFloat(k);"
    "var s=e.textContent.replace(/,/g,''),n=parseFloat(s);return isNaN(n)?s.toLowerCase():n;}"
    "function sort(th,c){var b=t.tBodies[0],rows=Array.prototype.slice.call(b.rows),"
    "up=th.getAttribute('aria-sort')!=='ascending';"
    "rows=rows.map(function(r,i){return [r,i];});"
    "rows.sort(function(x,y){var a=key(x[0],c),z=key(y[0],c);"
    "var d=typeof a==='number'&&typeof z==='number'?a-z:String(a).localeCompare(String(z));"
    "return (up?d:-d)||x[1]-y[1];});"
    "Array.prototype.forEach.call(h,function(o){o.removeAttribute('aria-sort');});"
    "th.setAttribute('aria-sort',up?'ascending':'descending');"
    "rows.forEach(function(r){b.appendChild(r[0]);});}"
    "Array.prototype.forEach.call(h,function(th,c){th.style.cursor='pointer';th.title='sort by this column';"
    "th.tabIndex=0;th.addEventListener('click',function(){sort(th,c);});"
    "th.addEventListener('keydown',function(e){if(e.key==='Enter'||e.key===' '){e.preventDefault();sort(th,c);}});"
    "});})();";

// Offers to show only the reports that need action (a new calibration, or
// refused): a box to tick above the table. Without scripting the page shows
// every report, and the decision column sorts them as well.
constexpr char FILTER[] =
    "(function(){var t=document.querySelector('table.reports');if(!t)return;"
    "var l=document.createElement('label');l.className='filter';var b=document.createElement('input');"
    "b.type='checkbox';l.appendChild(b);"
    "l.appendChild(document.createTextNode(' Only the reports that need action'));"
    "t.parentNode.parentNode.insertBefore(l,t.parentNode);"
    "b.addEventListener('change',function(){Array.prototype.forEach.call(t.tBodies[0].rows,function(r){"
    "r.hidden=b.checked&&r.getAttribute('data-action')===null;});});})();";

// Outside text for HTML: printable, with what HTML reserves as entities.
std::string html_text(const std::string& text, std::size_t columns) {
  return xml_escape(cut_width(printable(text, Shown::Utf8), columns));
}

std::string cell(const std::string& html, const char* cls = nullptr, std::optional<int> sort_key = std::nullopt) {
  return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") +
         (sort_key ? " data-sort=\"" + std::to_string(*sort_key) + "\"" : "") + ">" + html + "</td>";
}

// More notes on single rows than this are folded away on the page.
constexpr std::size_t FOLDED_NOTES = 3;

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
  const std::size_t acting = needing_action(rows);
  out += ".</p>\n<p class=\"summary\">" + std::to_string(acting) +
         (acting == 1 ? " report needs" : " reports need") + " action (decided by the " +
         html_text(comparison.policy.name, 64) + " policy); the baseline is " +
         html_text(comparison.baseline_rule, 64) + ".</p>\n";
  // How the words were chosen explains; the notes on single rows warn.
  if (const std::optional<std::string> words = words_note(comparison))
    out += "<p class=\"about\"><strong>Note:</strong> " + *words + "</p>\n";
  // What would tell apart each report not told apart from the baseline:
  // of a few, each note; of more, folded away under their count, so that
  // the table stays near the top of a page of many reports.
  const std::vector<std::string> notes =
      versus_notes(comparison, [](const std::string& label) { return html_text(label, 64); }, false);
  const bool folded = notes.size() > FOLDED_NOTES;
  if (folded)
    out += "<details class=\"note\"><summary><strong>Note:</strong> " + std::to_string(notes.size()) +
           " reports are not told apart from the baseline; what would settle each</summary>\n";
  for (const std::string& note : notes)
    out += "<p class=\"note\">" + std::string(folded ? "" : "<strong>Note:</strong> ") + note + "</p>\n";
  if (folded) out += "</details>\n";
  if (comparison.baseline_doubtful)
    out += std::string("<p class=\"note\"><strong>Note:</strong> ") + DOUBTFUL_BASELINE + "</p>\n";
  if (const auto note = granted_note(comparison, [](const std::string& label) { return html_text(label, 64); }))
    out += "<p class=\"note\"><strong>Note:</strong> " + *note + "</p>\n";
  return out;
}

// The table: the columns with all seven limits, and each row's doubts
// last; doubtful rows stand out.
std::string table(const Comparison& comparison) {
  const BuiltTable built = build_table(comparison, Table::Page);
  std::string out = "<div class=\"table-box\">\n<table class=\"reports\">\n<thead><tr>";
  for (const TableCell& h : built.head)
    out += std::string(h.align == Align::Right ? "<th class=\"number\">" : "<th>") + h.text + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < built.rows.size(); i++) {
    const CompareRow& row = comparison.rows[i];
    std::vector<std::string> classes;
    if (!row.doubts.empty()) classes.push_back("doubtful");
    if (row.baseline) classes.push_back("baseline");
    out += "<tr" + (classes.empty() ? std::string() : " class=\"" + join(classes, " ") + "\"") +
           (needs_action(row.decided.decision) ? " data-action=\"\"" : "") + ">";
    for (const TableCell& c : built.rows[i]) out += cell(c.text, c.page_class, c.sort_key);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n";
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

// What the probes saw around each run of the reports that have them: each
// probe's range over the runs and what the spread follows, if anything.
std::string probes(const Comparison& comparison) {
  std::string rows;
  std::vector<std::string> without;
  for (const CompareRow& row : comparison.rows) {
    const std::vector<ProbeShown> shown = probes_shown(row.report.runs, row.report.version);
    if (std::none_of(shown.begin(), shown.end(), [](const ProbeShown& p) { return p.range.has_value(); })) {
      without.push_back(html_text(row.report.label, 64));
      continue;
    }
    rows += "<tr>" + cell(html_text(row.report.label, 64), "label");
    for (const ProbeShown& p : shown) rows += cell(p.range ? *p.range : "unknown", "number");
    std::vector<std::string> codes = doubt_codes(row, Doubt::Kind::Warning);
    for (const std::string& c : doubt_codes(row, Doubt::Kind::Newer)) codes.push_back(c);
    rows += cell(spread_in_doubt(codes) ? spread_follows_text(row.report.runs, row.report.version).value_or("nothing seen")
                                        : std::string("not sought: the runs agree")) +
            "</tr>\n";
  }
  if (rows.empty()) return "";
  std::string out = "<h2 id=\"probes\">What the probes saw</h2>\n<div class=\"table-box\">\n"
                    "<table class=\"probes\">\n<thead><tr><th>label</th>";
  for (const ProbeShown& p : probes_shown({}, REPORT_VERSION))
    out += std::string("<th class=\"number\">") + p.name + " " + p.unit + "</th>";
  out += "<th>the spread follows</th></tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n</div>\n";
  if (!without.empty())
    out += "<p>Reports without probes (of a format before 4, or of a machine that could not measure them): " +
           join(without) + ".</p>\n";
  return out;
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

// What a term means, for the list of how to read the page.
std::string term(const std::string& name, const std::string& meaning) {
  return "<dt>" + name + "</dt><dd>" + meaning + "</dd>\n";
}

// What each doubt on the page means for an organiser who weighs the
// reports: each warning code, each mark, an older format, and what today's
// rules add.
std::string doubts_read(const Comparison& comparison) {
  std::vector<std::string> codes;
  bool older = false, newer = false, unknown = false;
  std::vector<Mark> marks;
  const auto add_code = [&](const std::string& code) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  };
  for (const CompareRow& row : comparison.rows)
    for (const Doubt& d : row.doubts) {
      switch (d.kind) {
        case Doubt::Kind::OlderFormat: older = true; break;
        case Doubt::Kind::Warning: add_code(d.code); break;
        case Doubt::Kind::Newer: add_code(d.code), newer = true; break;
        case Doubt::Kind::NotKnown: unknown = true; break;
        case Doubt::Kind::Mark:
          if (std::find(marks.begin(), marks.end(), d.mark) == marks.end()) marks.push_back(d.mark);
          break;
      }
    }
  std::string out;
  const std::vector<VerdictCheck> checks = verdict_checks();
  for (const VerdictCheck& check : checks)
    if (std::find(codes.begin(), codes.end(), check.code) != codes.end())
      out += term(check.code, check.for_organisers);
  for (const std::string& code : codes)
    if (std::none_of(checks.begin(), checks.end(), [&](const VerdictCheck& c) { return c.code == code; }))
      out += term(xml_text(code), "A warning the report states and this kovel does not know: ask its sender.");
  for (const MarkName& m : MARKS)
    if (std::find(marks.begin(), marks.end(), m.mark) != marks.end()) out += term(m.words, m.for_organisers);
  if (older)
    out += term("format N", "Written by an older kovel, whose report holds fewer facts. Its own verdict is "
                            "shown as it was, and today's rules are applied beside it.");
  if (unknown)
    out += term(std::string("checks ") + NOT_KNOWN_WORDS,
                "Checks whose facts an older format lacks: neither passed nor failed.");
  if (newer)
    out += term(NEWER_RULES_WORDS, "What today's rules find in the report's own data beyond what its own "
                                   "version's rules looked for. It does not make the report edited.");
  return out;
}

// What the limits in the table come from, by the policy's figures: the
// figure for accepted reports, and that for the doubtful, with what each
// may give against a report's own median.
std::string granted_text(const Policy& policy) {
  const FigureRow &accepted = figure_row(policy.accepted), &doubtful = figure_row(policy.doubtful);
  return std::string("The limits granted per stage, in seconds: from ") + accepted.meaning +
         " where it is accepted" +
         (accepted.can_exceed_median ? ", which may be more than its own median gives" : "") +
         ", and from the " + doubtful.words + " figure where it is accepted with doubts (" + doubtful.meaning +
         ", never more than its own median gives, so that a doubt never earns more time); an outlier for its CPU "
         "model no more than its model's median gives; none where it is not accepted.";
}

// How to read the page, in the page itself (it may be read offline): the
// speed, its interval and coverage, the words against the baseline, and
// every doubt the page shows.
std::string how_to_read(const Comparison& comparison) {
  const std::string margin = percent_text(comparison.margin);
  const Words words = words_of(comparison.rows);
  std::string out = "<h2 id=\"reading\">How to read this page</h2>\n<dl class=\"reading\">\n";
  out += term("speed", "The baseline's median search time over the report's: 2.00x is twice as fast as the "
                       "baseline, 0.50x half as fast. The limits per stage scale the other way.");
  out += term("(low\u2013high)",
              "The speed's interval: the ratio of the two medians, with the error of each read from the order of "
              "its own runs (Price and Bonett's method, on the logarithm), drawn wider where a report's runs "
              "resembled their neighbours, and read against Student's t for the runs on both sides. Alone, such "
              "an interval holds the true ratio at least 95 times in 100. Here each is drawn at " +
                  format_number("%.4g", words.confidence * 100) +
                  " % confidence, so that the words of the whole table hold together (see faster, slower).");
  out += term("faster, slower",
              "The whole interval lies above 1, or below it, and not within the margin. The rows are judged "
              "together by Benjamini and Hochberg's rule: of the " + std::to_string(words.judged) +
                  (words.judged == 1 ? " row" : " rows") + " judged, " + std::to_string(words.told) +
                  " were told apart from the baseline, and of such words at most 5 in 100 are expected to be "
                  "false. The rule keeps that share however many rows there are, and, unlike one that guards "
                  "every row alone, still tells real differences when most machines differ.");
  out += term("as fast", "The whole interval lies within " + margin + " of 1" +
                             (comparison.margin == DEFAULT_MARGIN
                                  ? ", the verdict's own limit on a median's precision"
                                  : ", the margin the organiser chose") +
                             ", and both medians are known within it: the two machines get the same limits to "
                             "within what either may be off.");
  out += term("not told apart", "The interval holds 1 but reaches beyond " + margin +
                                    ", or one of the two medians is not known within it: the figures cannot tell "
                                    "the two machines apart. More runs on the less precise one would; the note "
                                    "above names it.");
  out += term("too few runs", "The report, or the baseline, has fewer than " + std::to_string(WORD_RUNS) +
                                          " runs: its median's interval holds the median less than 95 times in "
                                          "100, and the error of a ratio cannot be read from so few.");
  out += term("the baseline's error", "Every row's interval holds the baseline's error as well as its own: "
                                      "a baseline calibrated longer (--max-runs) narrows them all.");
  out += term("median ms", "The median of the runs' user CPU time of the benchmark search, in milliseconds, "
                           "as the chart draws it too.");
  const Policy& policy = comparison.policy;
  std::vector<std::string> decisions;
  for (const DecisionRow& d : DECISIONS) decisions.push_back(std::string(d.words) + " (" + d.meaning + ")");
  out += term("decision", "What the organiser's policy (" + html_text(policy.name, 64) + ") decides: " +
                              join(decisions, "; ") + ". The reasons for each are in the JSON at the end of the page.");
  out += term("nurses (s)", granted_text(policy));
  out += term("the probes", "What kovel measured just before and just after each run's search, outside its "
                            "time: one random access to memory and one step of a chain of multiply-adds, from "
                            "the fastest reading to the slowest; and how long the search waited for its CPU "
                            "(before format 6, other tasks for a CPU) and other tasks for memory during the runs. Where the runs' times rise and fall with one of them "
                            "beyond chance, the spread follows it.");
  out += term("stable", "No doubt: no warning and no mark. Its word is green.");
  out += term("a shaded row, its doubts in red", "A report with a doubt: a warning, a mark, or an older format "
                                                 "with checks it cannot answer. Each is said below.");
  out += term("sorting", "A click on a column's heading sorts the rows by it (Tab to a heading, then Enter, does "
                         "the same); a second sorts them the other way. The words against the baseline sort "
                         "from faster to slower, the decisions from refused to superseded, the doubts from "
                         "none to the weightiest. The headings stay in view as the table scrolls, and the box "
                         "above it shows only the reports that need action.");
  return out + doubts_read(comparison) + "</dl>\n";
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

}  // namespace

std::string render_html(const Comparison& whole) {
  const Comparison comparison = published(whole);
  return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
         PAGE_GENERATOR + "\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>kovel calibrations compared</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n" +
         heading(comparison) + table(comparison) + chart(comparison) + probes(comparison) + how_to_read(comparison) +
         reports_in_words(comparison) + embedded_json(comparison) + "<script>" + SORTING + FILTER + "</script>\n" +
         "</body>\n</html>\n";
}
