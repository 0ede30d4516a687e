// The comparison drawn as an SVG chart: one bar per report for its median,
// a whisker from its fastest to its slowest run.
#include <algorithm>
#include <cmath>

#include "kovel/render.h"
#include "kovel/text.h"

// Works out the scale first, then appends the elements in painting order: SVG draws later elements
// over earlier ones, so the background and grid lines must come before the bars.
std::string render_svg(const std::vector<CompareRow>& rows) {
  constexpr double left = 260, plot_width = 560, top = 64, row_height = 34, bar_height = 18;
  const double width = left + plot_width + 140;
  const double height = top + row_height * static_cast<double>(rows.size()) + 56;

  // The axis runs to a round number of seconds above the slowest run.
  std::int32_t slowest = 1;
  for (const CompareRow& row : rows) slowest = std::max(slowest, row.report.summary.max);
  // Aims at about five steps along the axis. slowest is at least 1, even without rows, so the
  // logarithm below gets a positive number.
  const double raw_step = slowest / 1000.0 / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw_step)));
  double step = magnitude;
  // Takes the first of 1, 2, 5 or 10 times the magnitude that reaches raw_step. A slowest run of
  // 23400 ms gives raw_step 4.68 and magnitude 1, so the step is 5 and the axis ends at 25
  // seconds.
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (magnitude * m >= raw_step) {
      step = magnitude * m;
      break;
    }
  const double axis_end = std::ceil(slowest / 1000.0 / step) * step;
  // Ticks with as many decimals as the step needs, never in exponent form.
  const int tick_decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  // A step of 0.2 gives one decimal. The 1e-9 keeps a rounding error at a step such as 0.1 from
  // adding a second one.
  const std::string tick_format = "%." + std::to_string(tick_decimals) + "f";
  // Takes milliseconds, while axis_end is in seconds: with an axis of 25 seconds, 12500 ms lands
  // at 260 + 280 = 540.
  const auto x = [&](double ms) { return left + ms / 1000.0 / axis_end * plot_width; };

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + format_number("%.0f", width) +
       "\" height=\"" + format_number("%.0f", height) + "\" viewBox=\"0 0 " + format_number("%.0f", width) + " " +
       format_number("%.0f", height) + "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  s += "<title>kovel calibrations compared</title>\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  s += "<text x=\"16\" y=\"26\" font-size=\"16\" font-weight=\"bold\">Benchmark search time per "
       "machine</text>\n";
  s += "<text x=\"16\" y=\"46\" fill=\"#555555\">bar: median user CPU time; whisker: fastest to "
       "slowest run; speed relative to the baseline</text>\n";

  // With three rows the grid ends at 172 and the tick labels sit at 190, inside the height of 222.
  const double axis_y = top + row_height * static_cast<double>(rows.size()) + 6;
  // The extra half step keeps the last tick when rounding errors in the repeated additions carry t
  // slightly past axis_end.
  for (double t = 0; t <= axis_end + step / 2; t += step) {
    const double tx = x(t * 1000);
    s += "<line x1=\"" + format_number("%.1f", tx) + "\" y1=\"" + format_number("%.1f", top - 6) + "\" x2=\"" +
         format_number("%.1f", tx) + "\" y2=\"" + format_number("%.1f", axis_y) +
         "\" stroke=\"#dddddd\" stroke-width=\"1\"/>\n";
    s += "<text x=\"" + format_number("%.1f", tx) + "\" y=\"" + format_number("%.1f", axis_y + 18) +
         "\" text-anchor=\"middle\" fill=\"#555555\">" + format_number(tick_format.c_str(), t) + " s</text>\n";
  }

  for (std::size_t i = 0; i < rows.size(); i++) {
    const CompareRow& row = rows[i];
    const Summary& sum = row.report.summary;
    const double y = top + row_height * static_cast<double>(i);
    const double mid = y + bar_height / 2;
    const std::string fill = row.baseline ? "#d95f02" : "#1b9e77";
    // Cut before the suffix is added, so a long label cannot lose its baseline mark, and before
    // xml_text, so no escape sequence is cut in half.
    std::string label = cut_width(row.report.label, 36);
    if (row.baseline) label += " (baseline)";
    s += "<g class=\"report\">\n";
    s += "<text class=\"label\" x=\"" + format_number("%.1f", left - 10) + "\" y=\"" +
         format_number("%.1f", mid + 4.5) + "\" text-anchor=\"end\"" +
         (row.baseline ? " font-weight=\"bold\"" : "") + ">" + xml_text(label) + "</text>\n";
    s += "<rect class=\"" + std::string(row.baseline ? "bar baseline" : "bar") + "\" x=\"" +
         format_number("%.1f", left) + "\" y=\"" + format_number("%.1f", y) + "\" width=\"" +
         format_number("%.1f", x(sum.median) - left) + "\" height=\"" + format_number("%.1f", bar_height) +
         "\" fill=\"" + fill + "\"/>\n";
    const double x0 = x(sum.min), x1 = x(sum.max);
    // One path in three strokes: the line from fastest to slowest, then a 12-unit cap at each end.
    // With a single run the caps coincide.
    s += "<path class=\"whisker\" d=\"M" + format_number("%.1f", x0) + " " + format_number("%.1f", mid) + "H" +
         format_number("%.1f", x1) + "M" + format_number("%.1f", x0) + " " + format_number("%.1f", mid - 6) + "V" +
         format_number("%.1f", mid + 6) + "M" + format_number("%.1f", x1) + " " + format_number("%.1f", mid - 6) + "V" +
         format_number("%.1f", mid + 6) + "\" stroke=\"#222222\" stroke-width=\"1.5\" fill=\"none\"/>\n";
    // Starts 8 units beyond whichever reaches further right, the whisker or the bar, so the text
    // covers neither.
    s += "<text x=\"" + format_number("%.1f", std::max(x1, x(sum.median)) + 8) + "\" y=\"" +
         format_number("%.1f", mid + 4.5) + "\">" + std::to_string(sum.median) + " ms, " +
         speed_figure(row.relative) +
         (row.outlier ? ", outlier for its CPU" : "") + "</text>\n";
    s += "</g>\n";
  }
  s += "</svg>\n";
  return s;
}
