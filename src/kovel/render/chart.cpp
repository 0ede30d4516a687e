// The comparison drawn as an SVG chart: one bar per report for its median,
// a thick dark line over the median's interval, a whisker from its fastest
// to its slowest run, every doubt under its bar, a key to its colours and
// marks, and the reports left out below the chart. Run times are in
// milliseconds, as in the tables; the limits in seconds per stage.
#include <algorithm>
#include <cmath>

#include "driver/benchmark_definition.h"
#include "kovel/render/render.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"
#include "kovel/text/utf8.h"
#include "kovel/text/wrap.h"

namespace {

// The chart's layout, in pixels.
namespace layout {
constexpr double MARGIN = 16;          // around the canvas's texts
constexpr double FONT = 13;            // labels, figures, notes
constexpr double SMALL_FONT = 11;      // CPUs and doubts
constexpr double TITLE_FONT = 16;
constexpr double TITLE_Y = 26, SUBTITLE_Y = 46;
constexpr double PLOT_WIDTH = 560;     // the axis from 0 to its end
constexpr double LEGEND_Y = 66;        // the key's baseline
constexpr double LEGEND_SWATCH = 12;   // a colour's square in the key
constexpr double LEGEND_GAP = 18;      // between the key's entries
constexpr double TOP = 108;            // where the first bar starts, below the key and the ticks' times
constexpr double TICK_ABOVE = 6;       // the ticks' times above the grid
constexpr double ROW_HEIGHT = 48;      // a report's bar, its doubts and the gap below
constexpr double BAR_HEIGHT = 16;
constexpr double LEFT_COLUMN_MIN = 120;  // the narrowest column of labels
constexpr double LABEL_GAP = 14;       // between the labels' column and the plot
constexpr double LABEL_INSET = 12;     // labels end this far left of the plot
constexpr double LABEL_BASELINE = 4.5;  // a label's baseline below the bar's middle
constexpr double CPU_BASELINE = 19;    // the CPU's baseline below the bar's middle
constexpr double DOUBTS_BASELINE = 14;  // the doubts' baseline below the bar
constexpr double DOUBT_LINE = 14;      // each further line of doubts
constexpr std::size_t DOUBT_COLUMNS = 100;  // a line of doubts at most
constexpr double FIGURES_GAP = 8;      // between the whisker and the figures
constexpr double WHISKER_CAP = 6;      // half the height of a whisker's ends
constexpr double INTERVAL_HEIGHT = 6;  // the median's interval, a thick line across the bar's end
constexpr double RIGHT_ROOM = 24;      // right of the plot
constexpr double GRID_OVERHANG = 6;    // the grid starts this far above the first bar
constexpr double AXIS_GAP = 2;         // the axis below the last row
constexpr double TICK_BASELINE = 18;   // the ticks' baseline below the axis
constexpr double NOTES_TOP = 42;       // the first note's baseline below the axis
constexpr double NOTE_HEIGHT = 20;
constexpr double AXIS_ROOM = 34;       // the ticks' room below the axis
constexpr double BOTTOM = 8;
constexpr int TICKS = 5;               // about this many steps along the axis
}  // namespace layout

// Pixels a text takes at a font size, reckoned generously (a column of a
// sans-serif font is about 0.55 em), so that nothing runs off the canvas.
double text_pixels(const std::string& shown, double font_size) {
  return static_cast<double>(display_width(shown)) * font_size * 0.62;
}

std::string px(double v) { return format_number("%.1f", v); }

std::string ms_text(std::int32_t ms) { return grouped(ms) + " ms"; }

// The lines of a text.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  out.push_back(text.substr(at));
  return out;
}

// One line of text at (x, y); `shown` is already printable.
std::string text_element(double x, double y, const std::string& shown, const std::string& attributes) {
  return "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + attributes + ">" + xml_escape(shown) +
         "</text>\n";
}

const std::string TITLE = "Benchmark search time per machine";
// The limit the chart gives: that of the last nurse count, as the
// terminal's table gives it.
const std::string LAST_NURSES = std::to_string(NURSE_COUNTS.back()) + " nurses";

const std::string SUBTITLE =
    "median user CPU time of the search, in ms; speed relative to the baseline; the limit granted per stage for " +
    LAST_NURSES;

// The key: each colour of a bar, and the marks across its end.
const char* const BASELINE_FILL = "#d95f02";
const char* const CLEAN_FILL = "#1b9e77";
const char* const DOUBTFUL_FILL = "#969696";
const char* const INTERVAL_FILL = "#222222";

// The texts of each row, printable and cut: its label and, under it, its
// CPU in the left column; its figures beside its whisker; its doubts under
// its bar.
struct RowTexts {
  std::string label, cpu, figures;
  std::vector<std::string> doubts;  // every one, in lines
};

// The words come from the tables' cells: the label and the CPU (the model,
// or "CPU unknown"), and the doubts.
RowTexts row_texts(const CompareRow& row) {
  const Report& r = row.report;
  const Cell cpu = cpu_cell(row);
  // The limit granted for the most nurses, or the decision where none is.
  const std::optional<std::vector<Limit>> granted = granted_limits(row);
  const std::string limit =
      granted ? std::string(LAST_NURSES) + ": " + grouped_hundredths(granted->back().seconds) + " s" +
                    (row.decided.above_median ? " (more than its median gives)" : "")
              : std::string("no limit: ") + decision_words(row.decided.decision);
  return {cut_width(printable(label_cell(row).text, Shown::Utf8), 36) + (row.baseline ? " (baseline)" : ""),
          cpu.outside ? cut_width(printable(cpu.text, Shown::Utf8), 40) : "CPU " + cpu.text,
          ms_text(r.summary.median) + ", " + speed_figure(row.relative) + " " + versus_word(row.versus) + ", " +
              limit,
          wrap_list(std::string(decision_words(row.decided.decision)) + ": " + doubts_cell(row).text,
                    layout::DOUBT_COLUMNS)};
}

// The time axis: from 0 to a round number of milliseconds at or above the
// slowest run, in steps of 1, 2 or 5 times a power of ten.
struct Axis {
  double step, end;  // in ms
};

Axis time_axis(const std::vector<CompareRow>& rows) {
  std::int32_t slowest = 1;
  for (const CompareRow& row : rows) slowest = std::max(slowest, row.report.summary.max);
  const double raw_step = std::max(1.0, double(slowest) / layout::TICKS);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw_step)));
  double step = magnitude;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (magnitude * m >= raw_step) {
      step = magnitude * m;
      break;
    }
  return {step, std::ceil(slowest / step) * step};
}

// The key to the chart's colours and marks, left to right from `x`.
std::string legend(double x) {
  using namespace layout;
  std::string s = "<g class=\"legend\" font-size=\"11\" fill=\"#555555\">\n";
  const double top = LEGEND_Y - LEGEND_SWATCH + 2, mid = LEGEND_Y - LEGEND_SWATCH / 2 + 2;
  const auto entry = [&](const std::string& mark, const std::string& words) {
    s += mark + text_element(x + LEGEND_SWATCH + 4, LEGEND_Y, words, "");
    x += LEGEND_SWATCH + 4 + text_pixels(words, SMALL_FONT) + LEGEND_GAP;
  };
  const auto swatch = [&](const char* fill) {
    return "<rect x=\"" + px(x) + "\" y=\"" + px(top) + "\" width=\"" + px(LEGEND_SWATCH) + "\" height=\"" +
           px(LEGEND_SWATCH) + "\" fill=\"" + fill + "\"/>\n";
  };
  entry(swatch(BASELINE_FILL), "baseline");
  entry(swatch(CLEAN_FILL), "no doubt");
  entry(swatch(DOUBTFUL_FILL), "with a doubt");
  entry("<rect x=\"" + px(x) + "\" y=\"" + px(mid - INTERVAL_HEIGHT / 2) + "\" width=\"" + px(LEGEND_SWATCH) +
            "\" height=\"" + px(INTERVAL_HEIGHT) + "\" fill=\"" + INTERVAL_FILL + "\"/>\n",
        "the median's interval");
  entry("<path d=\"M" + px(x) + " " + px(mid) + "H" + px(x + LEGEND_SWATCH) + "M" + px(x) + " " + px(top) + "V" +
            px(top + LEGEND_SWATCH) + "M" + px(x + LEGEND_SWATCH) + " " + px(top) + "V" + px(top + LEGEND_SWATCH) +
            "\" stroke=\"#222222\" stroke-width=\"1.5\" fill=\"none\"/>\n",
        "fastest to slowest run");
  return s + "</g>\n";
}

// The grid and the ticks of the time axis, from the top of the rows down to
// the axis at `axis_y`, the ticks' times above the rows and below them, so
// that a long chart can be read at either end; `x` places a time in ms.
template <typename Place>
std::string grid(const Axis& axis, const Place& x, double axis_y) {
  using namespace layout;
  std::string s;
  for (double t = 0; t <= axis.end + axis.step / 2; t += axis.step) {
    const double tx = x(t);
    s += "<line x1=\"" + px(tx) + "\" y1=\"" + px(TOP - GRID_OVERHANG) + "\" x2=\"" + px(tx) + "\" y2=\"" +
         px(axis_y) + "\" stroke=\"#dddddd\" stroke-width=\"1\"/>\n";
    for (const double y : {TOP - GRID_OVERHANG - TICK_ABOVE, axis_y + TICK_BASELINE})
      s += text_element(tx, y, grouped(std::llround(t)) + " ms", " text-anchor=\"middle\" fill=\"#555555\"");
  }
  return s;
}

// The height of a report's row: its bar and a line of doubts, and a line
// more for each further line of them.
double row_height(const RowTexts& t) {
  return layout::ROW_HEIGHT + layout::DOUBT_LINE * static_cast<double>(t.doubts.size() - 1);
}

// One report: its label and CPU, its bar, its whisker, its figures and its
// doubts, from `y` down; `x` places a time in ms on the axis.
template <typename Place>
std::string draw_row(const CompareRow& row, const RowTexts& t, double y, double left, const Place& x) {
  using namespace layout;
  const Summary& sum = row.report.summary;
  const double mid = y + BAR_HEIGHT / 2;
  const bool doubtful = !row.doubts.empty();
  const std::string fill = row.baseline ? BASELINE_FILL : doubtful ? DOUBTFUL_FILL : CLEAN_FILL;
  std::string s = "<g class=\"report\">\n";
  s += text_element(left - LABEL_INSET, mid + LABEL_BASELINE, t.label,
                    std::string(" class=\"label\" text-anchor=\"end\"") +
                        (row.baseline ? " font-weight=\"bold\"" : ""));
  s += text_element(left - LABEL_INSET, mid + CPU_BASELINE, t.cpu,
                    " class=\"cpu\" text-anchor=\"end\" font-size=\"11\" fill=\"#555555\"");
  s += "<rect class=\"" + std::string(row.baseline ? "bar baseline" : "bar") + "\" x=\"" + px(left) +
       "\" y=\"" + px(y) + "\" width=\"" + px(x(sum.median) - left) + "\" height=\"" +
       px(BAR_HEIGHT) + "\" fill=\"" + fill + "\"/>\n";
  // The median's interval, a thick line of one colour across the bar's end.
  s += "<rect class=\"interval\" x=\"" + px(x(sum.interval.low)) + "\" y=\"" + px(mid - INTERVAL_HEIGHT / 2) +
       "\" width=\"" + px(std::max(1.0, x(sum.interval.high) - x(sum.interval.low))) + "\" height=\"" +
       px(INTERVAL_HEIGHT) + "\" fill=\"" + INTERVAL_FILL + "\"/>\n";
  const double x0 = x(sum.min), x1 = x(sum.max);
  s += "<path class=\"whisker\" d=\"M" + px(x0) + " " + px(mid) + "H" + px(x1) + "M" + px(x0) + " " +
       px(mid - WHISKER_CAP) + "V" + px(mid + WHISKER_CAP) + "M" + px(x1) + " " +
       px(mid - WHISKER_CAP) + "V" + px(mid + WHISKER_CAP) +
       "\" stroke=\"#222222\" stroke-width=\"1.5\" fill=\"none\"/>\n";
  s += text_element(std::max(x1, x(sum.median)) + FIGURES_GAP, mid + LABEL_BASELINE, t.figures,
                    " class=\"figures\"");
  for (std::size_t line = 0; line < t.doubts.size(); line++)
    s += text_element(left, y + BAR_HEIGHT + DOUBTS_BASELINE + DOUBT_LINE * static_cast<double>(line),
                      t.doubts[line],
                      std::string(" class=\"doubts\" font-size=\"11\" fill=\"") +
                          (doubtful ? "#b2182b" : "#1b7837") + "\"");
  return s + "</g>\n";
}

}  // namespace

std::string render_svg(const Comparison& whole) {
  using namespace layout;
  const Comparison comparison = published(whole);
  const std::vector<CompareRow>& rows = comparison.rows;
  std::vector<RowTexts> texts;
  double left_width = LEFT_COLUMN_MIN;
  for (const CompareRow& row : rows) {
    texts.push_back(row_texts(row));
    left_width = std::max({left_width, text_pixels(texts.back().label, FONT),
                           text_pixels(texts.back().cpu, SMALL_FONT)});
  }
  const double left = MARGIN + left_width + LABEL_GAP;
  const Axis axis = time_axis(rows);
  const auto x = [&](double ms) { return left + ms / axis.end * PLOT_WIDTH; };

  // Below the plot: the note on a doubtful baseline and the reports left out.
  std::vector<std::string> notes;
  for (const std::string& note :
       versus_notes(comparison, [](const std::string& label) { return cut_width(printable(label, Shown::Utf8), 36); }))
    for (const std::string& line : split_lines(wrap_lines("Note: " + note, 140))) notes.push_back(line);
  if (comparison.baseline_doubtful) notes.push_back(std::string("Note: ") + DOUBTFUL_BASELINE);
  const auto shown = [](const std::string& text) { return cut_width(printable(text, Shown::Utf8), 36); };
  if (const auto note = granted_note(comparison, shown))
    for (const std::string& line : split_lines(wrap_lines("Note: " + *note, 140))) notes.push_back(line);
  const auto name = [](const std::string& text) { return cut_width(printable(text, Shown::Utf8), 64); };
  for (const std::string& line : split_lines(wrap_lines("Note: " + decisions_note(comparison, name), 140)))
    notes.push_back(line);
  for (const Rejected& r : comparison.rejected)
    notes.push_back(cut_width("Left out: " + printable(r.file, Shown::Utf8) + ": " + r.reason, 140));

  // Wide enough for every text: the titles, each row's figures beside its
  // whisker and its doubts under its bar, and the notes.
  double width = std::max({left + PLOT_WIDTH + RIGHT_ROOM, MARGIN + text_pixels(TITLE, TITLE_FONT) + MARGIN,
                           MARGIN + text_pixels(SUBTITLE, FONT) + MARGIN});
  for (std::size_t i = 0; i < rows.size(); i++) {
    const Summary& sum = rows[i].report.summary;
    width = std::max(width, std::max(x(sum.max), x(sum.median)) + FIGURES_GAP +
                                text_pixels(texts[i].figures, FONT) + MARGIN);
    for (const std::string& line : texts[i].doubts)
      width = std::max(width, left + text_pixels(line, SMALL_FONT) + MARGIN);
  }
  for (const std::string& n : notes) width = std::max(width, MARGIN + text_pixels(n, FONT) + MARGIN);
  width = std::ceil(width);
  // The fastest machine first; equals in the order given.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return rows[a].report.summary.median < rows[b].report.summary.median;
  });
  std::vector<double> row_top;
  double rows_end = TOP;
  for (const std::size_t i : order) {
    row_top.push_back(rows_end);
    rows_end += row_height(texts[i]);
  }
  const double axis_y = rows_end + AXIS_GAP;
  const double height = axis_y + AXIS_ROOM + NOTE_HEIGHT * static_cast<double>(notes.size()) + BOTTOM;

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + format_number("%.0f", width) +
       "\" height=\"" + format_number("%.0f", height) + "\" viewBox=\"0 0 " +
       format_number("%.0f", width) + " " + format_number("%.0f", height) +
       "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  s += std::string(CHART_TITLE) + "\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  s += text_element(MARGIN, TITLE_Y, TITLE, " font-size=\"16\" font-weight=\"bold\"");
  s += text_element(MARGIN, SUBTITLE_Y, SUBTITLE, " fill=\"#555555\"");
  s += legend(MARGIN);
  s += grid(axis, x, axis_y);
  for (std::size_t k = 0; k < rows.size(); k++) s += draw_row(rows[order[k]], texts[order[k]], row_top[k], left, x);
  for (std::size_t i = 0; i < notes.size(); i++)
    s += text_element(MARGIN, axis_y + NOTES_TOP + NOTE_HEIGHT * static_cast<double>(i), notes[i],
                      " class=\"note\" fill=\"#b2182b\"");
  s += "</svg>\n";
  return s;
}
