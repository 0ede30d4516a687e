/*
 * Turns calibration reports into comparison rows, and the rows into a text table, Markdown, JSON
 * or an SVG chart. comparerows comes first: it sets each report's speed against the baseline,
 * applies the warning rules anew to the report's runs, and marks outliers once all rows exist. The
 * renderers read the finished rows and return a string, writing nothing themselves and sharing no
 * state. Each escapes labels and CPU names for its own format, while speedfigure keeps the speed
 * alike in the table, Markdown and the chart.
 */
#include "kovel/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kovel/text.h"

namespace {

std::vector<std::string> codesof(const std::vector<Warning>& warnings) {
  std::vector<std::string> codes;
  for (const Warning& w : warnings) codes.push_back(w.code);
  return codes;
}

bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<CompareRow> comparerows(const std::vector<std::pair<std::string, Report>>& reports,
                                    std::size_t baseline) {
  std::vector<CompareRow> rows;
  // A baseline index outside the reports throws here, as does an empty list. The median is held as
  // a double so that the speeds below are not whole-number divisions: 30000 against 40000 ms gives
  // 0.75, and a faster machine comes out above 1.
  const double base = reports.at(baseline).second.summary.median;
  for (std::size_t i = 0; i < reports.size(); i++) {
    const Report& r = reports[i].second;
    CompareRow row{reports[i].first, r, base / r.summary.median, i == baseline, {}, {}, false};
    // The same rules calibrate applies, to the report's own data.
    const std::vector<std::string> stated = codesof(r.warnings);
    // The recomputed codes come first and the report's other codes are added after them. If the
    // report states A and B and the rules yield B and C, `warnings` is B, C, A and `unstated` is C
    // alone.
    row.warnings = codesof(verdict(r.runs, summarize(r.runs), r.machine, r.build));
    for (const std::string& code : row.warnings)
      if (!holds(stated, code)) row.unstated.push_back(code);
    for (const std::string& code : stated)
      if (!holds(row.warnings, code)) row.warnings.push_back(code);
    rows.push_back(std::move(row));
  }

  // Reports of one CPU model and number of logical CPUs should agree.
  for (CompareRow& row : rows) {
    const MachineFacts& m = row.report.machine;
    // Without both facts a report cannot be grouped, and its row keeps `outlier` false.
    if (!m.cpumodel || !m.logicalcpus) continue;
    std::vector<std::int32_t> medians;
    for (const CompareRow& other : rows)
      if (other.report.machine.cpumodel == m.cpumodel &&
          other.report.machine.logicalcpus == m.logicalcpus)
        medians.push_back(other.report.summary.median);
    // The row itself is among the medians, so the group's size includes it.
    if (medians.size() < OUTLIER_GROUP) continue;
    const double groupmedian = medianof(medians);
    // The limit is a fraction of the group's median and holds in both directions, so an unusually
    // fast machine is marked too.
    row.outlier =
        std::fabs(row.report.summary.median - groupmedian) > OUTLIER_LIMIT * groupmedian;
  }
  return rows;
}

std::string verdicttext(const CompareRow& row) {
  constexpr std::size_t shown = 8;  // codes shown before the rest are counted
  std::string out;
  for (std::size_t i = 0; i < row.warnings.size() && i < shown; i++)
    out += (out.empty() ? "" : ",") + cutwidth(printable(row.warnings[i]), 40);
  // Ten codes are shown as the first eight followed by ",+2 more".
  if (row.warnings.size() > shown)
    out += ",+" + std::to_string(row.warnings.size() - shown) + " more";
  // Set before the outlier mark is added, so a row without warnings can read "stable; outlier for
  // its CPU".
  if (out.empty()) out = "stable";
  if (row.outlier) out += "; outlier for its CPU";
  return out;
}

namespace {

// The relative speed with two decimals, or enough for two significant
// digits of a tiny speed.
std::string speedfigure(double relative) {
  // For 0.00123 the logarithm's floor is -3, which gives 1 + 3 = 4 decimals and "0.0012x". The
  // test for a positive value keeps zero away from the logarithm, and the decimals stop at 12.
  int decimals = 2;
  if (relative > 0 && relative < 0.01)
    decimals = std::min(12, 1 - static_cast<int>(std::floor(std::log10(relative))));
  return fixed(("%." + std::to_string(decimals) + "fx").c_str(), relative);
}

std::string speedtext(const CompareRow& row) {
  return speedfigure(row.relative) + (row.baseline ? " (baseline)" : "");
}

std::string cpuname(const Report& r) { return r.machine.cpumodel.value_or("unknown"); }

}  // namespace

std::string rendertext(const std::vector<CompareRow>& rows) {
  std::vector<std::vector<std::string>> cells = {
      {"label", "CPU", "runs", "median ms", "spread", "speed", "verdict", "120 nurses"}};
  for (const CompareRow& row : rows) {
    const Report& r = row.report;
    // The cells are made printable before they are measured, so the widths below are those of the
    // text shown. The last limit fills the "120 nurses" column, so `limits` must not be empty and
    // its order matters.
    cells.push_back({cutwidth(printable(r.label, Shown::Utf8), 40),
                     cutwidth(printable(cpuname(r), Shown::Utf8), 40),
                     std::to_string(r.runs.size()), std::to_string(r.summary.median),
                     fixed("%.3f", r.summary.spread), speedtext(row), verdicttext(row),
                     fixed("%.2f s", r.limits.back().seconds)});
  }
  // Widths are counted in terminal columns rather than bytes, which keeps names with wide or
  // multi-byte characters aligned. The header line is measured too.
  std::vector<std::size_t> width(cells[0].size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); c++) width[c] = std::max(width[c], displaywidth(line[c]));
  std::string out;
  for (const auto& line : cells) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); c++) {
      text += line[c];
      // Pads to the widest cell plus a gap of two; the last column gets no padding, so lines do
      // not end in spaces.
      if (c + 1 < line.size()) text += std::string(width[c] - displaywidth(line[c]) + 2, ' ');
    }
    out += text + '\n';
  }
  return out;
}

std::string rendermarkdown(const std::vector<CompareRow>& rows) {
  std::string out = "| label | CPU | runs | median ms | spread | speed | verdict |";
  std::string rule = "|---|---|---:|---:|---:|---:|---|";
  // The limit columns are named after the first row's limits, while each row below writes its own.
  // The cells line up only if all reports carry the same limits in the same order.
  if (!rows.empty())
    for (const Limit& l : rows.front().report.limits) {
      out += ' ' + std::to_string(l.nurses) + " nurses (s) |";
      rule += "---:|";
    }
  out += "\n" + rule + "\n";
  for (const CompareRow& row : rows) {
    const Report& r = row.report;
    // Cut first and escaped after, so that the cut cannot fall inside an escape sequence.
    out += "| " + markdowncell(cutwidth(r.label, 64)) + " | " +
           markdowncell(cutwidth(cpuname(r), 64)) + " | " +
           std::to_string(r.runs.size()) + " | " + std::to_string(r.summary.median) + " | " +
           fixed("%.3f", r.summary.spread) + " | " + speedtext(row) + " | " +
           markdowncell(verdicttext(row)) + " |";
    for (const Limit& l : r.limits) out += ' ' + fixed("%.2f", l.seconds) + " |";
    out += '\n';
  }
  return out;
}

std::string renderjson(const std::vector<CompareRow>& rows) {
  Document out = Document::array();
  for (const CompareRow& row : rows) {
    // A missing CPU model becomes null here, so that a program can tell it from a name; the table
    // and Markdown say "unknown".
    const Report& r = row.report;
    // A file name that is not UTF-8 is shown escaped rather than mangled.
    out.push_back({{"file", wellformed(row.file) ? row.file : printable(row.file, Shown::Utf8)},
                   {"label", r.label},
                   {"cpu_model", r.machine.cpumodel ? Document(*r.machine.cpumodel) : Document(nullptr)},
                   {"runs", r.runs.size()},
                   {"min", r.summary.min},
                   {"median", r.summary.median},
                   {"max", r.summary.max},
                   {"spread", r.summary.spread},
                   {"relative_speed", row.relative},
                   {"baseline", row.baseline},
                   {"warnings", row.warnings},
                   {"unstated_warnings", row.unstated},
                   {"outlier", row.outlier},
                   {"limits", limitsjson(r.limits)}});
  }
  return dumpjson(out) + "\n";
}

std::string rendersvg(const std::vector<CompareRow>& rows) {
  constexpr double left = 260, plotwidth = 560, top = 64, rowheight = 34, barheight = 18;
  const double width = left + plotwidth + 140;
  const double height = top + rowheight * static_cast<double>(rows.size()) + 56;

  // The axis runs to a round number of seconds above the slowest run.
  std::int32_t slowest = 1;
  // Starting from 1 ms keeps the step above zero, and its logarithm finite, even with no rows.
  for (const CompareRow& row : rows) slowest = std::max(slowest, row.report.summary.max);
  // Aims at about five ticks, then widens the step to 1, 2, 5 or 10 times a power of ten. A
  // slowest run of 32 s gives 6.4, so a step of 10 and an axis to 40.
  const double rawstep = slowest / 1000.0 / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rawstep)));
  double step = magnitude;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (magnitude * m >= rawstep) {
      step = magnitude * m;
      break;
    }
  const double axisend = std::ceil(slowest / 1000.0 / step) * step;
  // Ticks with as many decimals as the step needs, never in exponent form.
  const int tickdecimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  const std::string tickformat = "%." + std::to_string(tickdecimals) + "f";
  // Maps milliseconds to a horizontal position; `axisend` is in seconds, hence the division.
  const auto x = [&](double ms) { return left + ms / 1000.0 / axisend * plotwidth; };

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed("%.0f", width) +
       "\" height=\"" + fixed("%.0f", height) + "\" viewBox=\"0 0 " + fixed("%.0f", width) + " " +
       fixed("%.0f", height) + "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  s += "<title>kovel calibrations compared</title>\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  s += "<text x=\"16\" y=\"26\" font-size=\"16\" font-weight=\"bold\">Benchmark search time per "
       "machine</text>\n";
  s += "<text x=\"16\" y=\"46\" fill=\"#555555\">bar: median user CPU time; whisker: fastest to "
       "slowest run; speed relative to the baseline</text>\n";

  // The grid is written before the bars because SVG paints in document order, and the bars must
  // lie over the lines.
  const double axisy = top + rowheight * static_cast<double>(rows.size()) + 6;
  // The half step of slack keeps the last tick when repeated addition ends slightly above
  // `axisend`.
  for (double t = 0; t <= axisend + step / 2; t += step) {
    const double tx = x(t * 1000);
    s += "<line x1=\"" + fixed("%.1f", tx) + "\" y1=\"" + fixed("%.1f", top - 6) + "\" x2=\"" +
         fixed("%.1f", tx) + "\" y2=\"" + fixed("%.1f", axisy) +
         "\" stroke=\"#dddddd\" stroke-width=\"1\"/>\n";
    s += "<text x=\"" + fixed("%.1f", tx) + "\" y=\"" + fixed("%.1f", axisy + 18) +
         "\" text-anchor=\"middle\" fill=\"#555555\">" + fixed(tickformat.c_str(), t) + " s</text>\n";
  }

  for (std::size_t i = 0; i < rows.size(); i++) {
    const CompareRow& row = rows[i];
    const Summary& sum = row.report.summary;
    const double y = top + rowheight * static_cast<double>(i);
    const double mid = y + barheight / 2;
    const std::string fill = row.baseline ? "#d95f02" : "#1b9e77";
    // The mark is added after the cut, so a long label cannot push it out; escaping comes last,
    // when the text is written.
    std::string label = cutwidth(row.report.label, 36);
    if (row.baseline) label += " (baseline)";
    s += "<g class=\"report\">\n";
    s += "<text class=\"label\" x=\"" + fixed("%.1f", left - 10) + "\" y=\"" +
         fixed("%.1f", mid + 4.5) + "\" text-anchor=\"end\"" +
         (row.baseline ? " font-weight=\"bold\"" : "") + ">" + xmltext(label) + "</text>\n";
    s += "<rect class=\"" + std::string(row.baseline ? "bar baseline" : "bar") + "\" x=\"" +
         fixed("%.1f", left) + "\" y=\"" + fixed("%.1f", y) + "\" width=\"" +
         fixed("%.1f", x(sum.median) - left) + "\" height=\"" + fixed("%.1f", barheight) +
         "\" fill=\"" + fill + "\"/>\n";
    const double x0 = x(sum.min), x1 = x(sum.max);
    // One path draws three strokes: the line from fastest to slowest run, then an upright cap at
    // each end, 6 units above and below the bar's middle.
    s += "<path class=\"whisker\" d=\"M" + fixed("%.1f", x0) + " " + fixed("%.1f", mid) + "H" +
         fixed("%.1f", x1) + "M" + fixed("%.1f", x0) + " " + fixed("%.1f", mid - 6) + "V" +
         fixed("%.1f", mid + 6) + "M" + fixed("%.1f", x1) + " " + fixed("%.1f", mid - 6) + "V" +
         fixed("%.1f", mid + 6) + "\" stroke=\"#222222\" stroke-width=\"1.5\" fill=\"none\"/>\n";
    // Placed past whichever reaches further right, the whisker or the bar, so that the text covers
    // neither.
    s += "<text x=\"" + fixed("%.1f", std::max(x1, x(sum.median)) + 8) + "\" y=\"" +
         fixed("%.1f", mid + 4.5) + "\">" + std::to_string(sum.median) + " ms, " +
         speedfigure(row.relative) +
         (row.outlier ? ", outlier for its CPU" : "") + "</text>\n";
    s += "</g>\n";
  }
  s += "</svg>\n";
  return s;
}
