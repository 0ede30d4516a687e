#include "kovel/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kovel/text.h"


std::vector<CompareRow> comparerows(const std::vector<std::pair<std::string, Report>>& reports,
                                    std::size_t baseline) {
  std::vector<CompareRow> rows;
  const double base = reports.at(baseline).second.summary.median;
  for (std::size_t i = 0; i < reports.size(); i++)
    rows.push_back({reports[i].first, reports[i].second,
                    base / reports[i].second.summary.median, i == baseline});
  return rows;
}

std::string verdicttext(const Report& report) {
  if (report.warnings.empty()) return "stable";
  std::string out;
  for (const Warning& w : report.warnings) out += (out.empty() ? "" : ",") + w.code;
  return out;
}

namespace {

std::string speedtext(const CompareRow& row) {
  return fixed("%.2fx", row.relative) + (row.baseline ? " (baseline)" : "");
}

std::string cpuname(const Report& r) { return r.machine.cpumodel.value_or("unknown"); }

// At most `limit` characters of the text, cut at a character boundary, with
// "..." when cut.
std::string cutchars(const std::string& text, std::size_t limit) {
  if (displaywidth(text) <= limit) return text;
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); i++) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && chars++ == limit - 3) break;
  }
  return text.substr(0, i) + "...";
}

}  // namespace

std::string rendertext(const std::vector<CompareRow>& rows) {
  std::vector<std::vector<std::string>> cells = {
      {"label", "CPU", "runs", "median ms", "spread", "speed", "verdict", "120 nurses"}};
  for (const CompareRow& row : rows) {
    const Report& r = row.report;
    cells.push_back({printable(cutchars(r.label, 40), Shown::Utf8),
                     printable(cutchars(cpuname(r), 40), Shown::Utf8),
                     std::to_string(r.runs.size()), std::to_string(r.summary.median),
                     fixed("%.3f", r.summary.spread), speedtext(row), verdicttext(r),
                     fixed("%.2f s", r.limits.back().seconds)});
  }
  std::vector<std::size_t> width(cells[0].size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); c++) width[c] = std::max(width[c], displaywidth(line[c]));
  std::string out;
  for (const auto& line : cells) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); c++) {
      text += line[c];
      if (c + 1 < line.size()) text += std::string(width[c] - displaywidth(line[c]) + 2, ' ');
    }
    out += text + '\n';
  }
  return out;
}

std::string rendermarkdown(const std::vector<CompareRow>& rows) {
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
    out += "| " + markdowncell(r.label) + " | " + markdowncell(cpuname(r)) + " | " +
           std::to_string(r.runs.size()) + " | " + std::to_string(r.summary.median) + " | " +
           fixed("%.3f", r.summary.spread) + " | " + speedtext(row) + " | " +
           markdowncell(verdicttext(r)) + " |";
    for (const Limit& l : r.limits) out += ' ' + fixed("%.2f", l.seconds) + " |";
    out += '\n';
  }
  return out;
}

std::string renderjson(const std::vector<CompareRow>& rows) {
  Document out = Document::array();
  for (const CompareRow& row : rows) {
    const Report& r = row.report;
    Document codes = Document::array();
    for (const Warning& w : r.warnings) codes.push_back(w.code);
    out.push_back({{"file", row.file},
                   {"label", r.label},
                   {"cpu_model", r.machine.cpumodel ? Document(*r.machine.cpumodel) : Document(nullptr)},
                   {"runs", r.runs.size()},
                   {"min", r.summary.min},
                   {"median", r.summary.median},
                   {"max", r.summary.max},
                   {"spread", r.summary.spread},
                   {"relative_speed", row.relative},
                   {"baseline", row.baseline},
                   {"warnings", codes},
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
  for (const CompareRow& row : rows) slowest = std::max(slowest, row.report.summary.max);
  const double rawstep = slowest / 1000.0 / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rawstep)));
  double step = magnitude;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (magnitude * m >= rawstep) {
      step = magnitude * m;
      break;
    }
  const double axisend = std::ceil(slowest / 1000.0 / step) * step;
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

  const double axisy = top + rowheight * static_cast<double>(rows.size()) + 6;
  for (double t = 0; t <= axisend + step / 2; t += step) {
    const double tx = x(t * 1000);
    s += "<line x1=\"" + fixed("%.1f", tx) + "\" y1=\"" + fixed("%.1f", top - 6) + "\" x2=\"" +
         fixed("%.1f", tx) + "\" y2=\"" + fixed("%.1f", axisy) +
         "\" stroke=\"#dddddd\" stroke-width=\"1\"/>\n";
    s += "<text x=\"" + fixed("%.1f", tx) + "\" y=\"" + fixed("%.1f", axisy + 18) +
         "\" text-anchor=\"middle\" fill=\"#555555\">" + fixed("%g", t) + " s</text>\n";
  }

  for (std::size_t i = 0; i < rows.size(); i++) {
    const CompareRow& row = rows[i];
    const Summary& sum = row.report.summary;
    const double y = top + rowheight * static_cast<double>(i);
    const double mid = y + barheight / 2;
    const std::string fill = row.baseline ? "#d95f02" : "#1b9e77";
    std::string label = cutchars(row.report.label, 36);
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
    s += "<path class=\"whisker\" d=\"M" + fixed("%.1f", x0) + " " + fixed("%.1f", mid) + "H" +
         fixed("%.1f", x1) + "M" + fixed("%.1f", x0) + " " + fixed("%.1f", mid - 6) + "V" +
         fixed("%.1f", mid + 6) + "M" + fixed("%.1f", x1) + " " + fixed("%.1f", mid - 6) + "V" +
         fixed("%.1f", mid + 6) + "\" stroke=\"#222222\" stroke-width=\"1.5\" fill=\"none\"/>\n";
    s += "<text x=\"" + fixed("%.1f", std::max(x1, x(sum.median)) + 8) + "\" y=\"" +
         fixed("%.1f", mid + 4.5) + "\">" + std::to_string(sum.median) + " ms, " +
         fixed("%.2fx", row.relative) + "</text>\n";
    s += "</g>\n";
  }
  s += "</svg>\n";
  return s;
}
