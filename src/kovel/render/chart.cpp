// The comparison drawn as an SVG chart: one bar per report for its median,
// a whisker from its fastest to its slowest run, every doubt under its bar,
// and the reports left out below the chart. All times are in seconds.
#include <algorithm>
#include <cmath>

#include "kovel/render/render.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"

namespace {

// Pixels a text takes at a font size, reckoned generously (a column of a
// sans-serif font is about 0.55 em), so that nothing runs off the canvas.
double text_pixels(const std::string& shown, double font_size) {
  return static_cast<double>(display_width(shown)) * font_size * 0.62;
}

std::string px(double v) { return format_number("%.1f", v); }

std::string seconds_text(std::int32_t ms) { return format_number("%.2f s", ms / 1000.0); }

// One line of text at (x, y); `shown` is already printable.
std::string text_element(double x, double y, const std::string& shown, const std::string& attributes) {
  return "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + attributes + ">" + xml_escape(shown) +
         "</text>\n";
}

}  // namespace

std::string render_svg(const Comparison& comparison) {
  const std::vector<CompareRow>& rows = comparison.rows;
  constexpr double font = 13, small = 11, plot_width = 560, top = 64, row_height = 48,
                   bar_height = 16;
  const std::string title = "Benchmark search time per machine";
  const std::string subtitle =
      "bar: median user CPU time; whisker: fastest to slowest run; speed relative to the "
      "baseline; the limit per stage for 120 nurses";

  // The left column holds each label and, under it, its CPU.
  std::vector<std::string> labels, cpus, figures, doubts;
  double left_width = 120;
  for (const CompareRow& row : rows) {
    const Report& r = row.report;
    labels.push_back(cut_width(printable(r.label, Shown::Utf8), 36) + (row.baseline ? " (baseline)" : ""));
    cpus.push_back(cut_width(printable(r.machine.cpu_model.value_or("CPU unknown"), Shown::Utf8), 40));
    figures.push_back(seconds_text(r.summary.median) + ", " + speed_figure(row.relative) +
                      ", 120 nurses: " + format_number("%.2f s", r.limits.back().seconds));
    doubts.push_back(verdict_text(row));
    left_width = std::max({left_width, text_pixels(labels.back(), font), text_pixels(cpus.back(), small)});
  }
  const double left = 16 + left_width + 14;

  // The axis runs to a round number of seconds above the slowest run.
  std::int32_t slowest = 1;
  for (const CompareRow& row : rows) slowest = std::max(slowest, row.report.summary.max);
  const double raw_step = slowest / 1000.0 / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw_step)));
  double step = magnitude;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (magnitude * m >= raw_step) {
      step = magnitude * m;
      break;
    }
  const double axis_end = std::ceil(slowest / 1000.0 / step) * step;
  // Ticks with as many decimals as the step needs, never in exponent form.
  const int tick_decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  const std::string tick_format = "%." + std::to_string(tick_decimals) + "f s";
  const auto x = [&](double ms) { return left + ms / 1000.0 / axis_end * plot_width; };

  // Below the plot: the note on a doubtful baseline and the reports left out.
  std::vector<std::string> notes;
  if (comparison.baseline_doubtful) notes.push_back(std::string("Note: ") + DOUBTFUL_BASELINE);
  for (const Rejected& r : comparison.rejected)
    notes.push_back(cut_width("Left out: " + printable(r.file, Shown::Utf8) + ": " + r.reason, 140));

  // Wide enough for every text: the titles, each row's figures beside its
  // whisker and its doubts under its bar, and the notes.
  double width = std::max({left + plot_width + 24, 16 + text_pixels(title, 16) + 16,
                           16 + text_pixels(subtitle, font) + 16});
  for (std::size_t i = 0; i < rows.size(); i++) {
    const Summary& sum = rows[i].report.summary;
    width = std::max(width, std::max(x(sum.max), x(sum.median)) + 8 + text_pixels(figures[i], font) + 16);
    width = std::max(width, left + text_pixels(doubts[i], small) + 16);
  }
  for (const std::string& n : notes) width = std::max(width, 16 + text_pixels(n, font) + 16);
  width = std::ceil(width);
  const double axis_y = top + row_height * static_cast<double>(rows.size()) + 2;
  const double height = axis_y + 34 + 20 * static_cast<double>(notes.size()) + 8;

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + format_number("%.0f", width) +
       "\" height=\"" + format_number("%.0f", height) + "\" viewBox=\"0 0 " +
       format_number("%.0f", width) + " " + format_number("%.0f", height) +
       "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  s += std::string(CHART_TITLE) + "\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  s += text_element(16, 26, title, " font-size=\"16\" font-weight=\"bold\"");
  s += text_element(16, 46, subtitle, " fill=\"#555555\"");

  for (double t = 0; t <= axis_end + step / 2; t += step) {
    const double tx = x(t * 1000);
    s += "<line x1=\"" + px(tx) + "\" y1=\"" + px(top - 6) + "\" x2=\"" + px(tx) + "\" y2=\"" +
         px(axis_y) + "\" stroke=\"#dddddd\" stroke-width=\"1\"/>\n";
    s += text_element(tx, axis_y + 18, format_number(tick_format.c_str(), t),
                      " text-anchor=\"middle\" fill=\"#555555\"");
  }

  for (std::size_t i = 0; i < rows.size(); i++) {
    const CompareRow& row = rows[i];
    const Summary& sum = row.report.summary;
    const double y = top + row_height * static_cast<double>(i);
    const double mid = y + bar_height / 2;
    const bool doubtful = !doubts_of(row).empty();
    const std::string fill = row.baseline ? "#d95f02" : doubtful ? "#969696" : "#1b9e77";
    s += "<g class=\"report\">\n";
    s += text_element(left - 12, mid + 4.5, labels[i],
                      std::string(" class=\"label\" text-anchor=\"end\"") +
                          (row.baseline ? " font-weight=\"bold\"" : ""));
    s += text_element(left - 12, mid + 19, cpus[i],
                      " class=\"cpu\" text-anchor=\"end\" font-size=\"11\" fill=\"#555555\"");
    s += "<rect class=\"" + std::string(row.baseline ? "bar baseline" : "bar") + "\" x=\"" +
         px(left) + "\" y=\"" + px(y) + "\" width=\"" + px(x(sum.median) - left) + "\" height=\"" +
         px(bar_height) + "\" fill=\"" + fill + "\"/>\n";
    const double x0 = x(sum.min), x1 = x(sum.max);
    s += "<path class=\"whisker\" d=\"M" + px(x0) + " " + px(mid) + "H" + px(x1) + "M" + px(x0) +
         " " + px(mid - 6) + "V" + px(mid + 6) + "M" + px(x1) + " " + px(mid - 6) + "V" +
         px(mid + 6) + "\" stroke=\"#222222\" stroke-width=\"1.5\" fill=\"none\"/>\n";
    s += text_element(std::max(x1, x(sum.median)) + 8, mid + 4.5, figures[i], " class=\"figures\"");
    s += text_element(left, y + bar_height + 14, doubts[i],
                      std::string(" class=\"doubts\" font-size=\"11\" fill=\"") +
                          (doubtful ? "#b2182b" : "#1b7837") + "\"");
    s += "</g>\n";
  }
  for (std::size_t i = 0; i < notes.size(); i++)
    s += text_element(16, axis_y + 42 + 20 * static_cast<double>(i), notes[i],
                      " class=\"note\" fill=\"#b2182b\"");
  s += "</svg>\n";
  return s;
}
