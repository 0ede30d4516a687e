// What kovel shows of calibrations: calibrate's own text output, and a
// comparison rendered as text for the terminal, Markdown to publish, JSON
// and CSV for programs, an SVG chart (chart.cpp) and one HTML page that
// holds them all (page.cpp); one report in words is report_text.h's.
// Every outside text is escaped for the output it lands in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovel/io/made_file.h"
#include "kovel/render/columns.h"
#include "kovel/report/comparison.h"
#include "kovel/report/figures.h"
#include "kovel/report/model.h"

// calibrate's text output: the runs, the figures drawn from them, the
// verdict, the time-limit table from the median and how precise it is,
// what more runs would buy where the target was beyond reach
// (`forecast`), what the doubts come from, and the next step with the
// report file it wrote (`output`, as shown), if any; where the runs
// stopped before the most `stopped_early`'s plan allows, what that means
// for the interval.
std::string calibrate_text(const Report& report, const std::optional<std::string>& output,
                           const std::optional<std::string>& forecast = std::nullopt,
                           const std::optional<RunPlan>& stopped_early = std::nullopt);

// What an interval is worth whose runs stopped as soon as they met the
// plan's target: intervals picked by their own narrowness hold the median
// less often than those of a fixed count of runs. By seeded simulation
// (the auto plan, normal and skewed noise), about 9 in 10 hold it where
// the runs vary by about the target, fewer where they vary more (such
// runs seldom stop early), and over every calibration, early or not, at
// least 95 in 100.
std::string early_stop_text(std::size_t runs, const RunPlan& plan);

// How precise the median and the limits are, one sentence: "The median
// is known to ±0.8 % (95 % interval 26,512–27,034 ms, for runs that vary
// independently); the limits may be that much off either way; 120 nurses:
// 511.21–521.94 s." The interval counts on runs that vary independently
// (the warning clustered-runs says where they do not).
std::string interval_text(const Report& report);

// A list separated by ", " or "; " in lines of at most `width` columns,
// broken after its commas and semicolons; an item wider than that has a
// line of its own.
std::vector<std::string> wrap_list(const std::string& list, std::size_t width);

// The comparison as the outputs to publish show it: each file by its name
// alone, without its folders, and the policy by its file's name alone,
// unless the comparison asks for full paths.
Comparison published(const Comparison& comparison);

// Each output shows every doubt: each row's warnings and marks, a note
// when the baseline is doubtful itself, and the reports left out with the
// reason.
std::string render_text(const Comparison& comparison);
std::string render_markdown(const Comparison& comparison);
std::string render_json(const Comparison& comparison);
std::string render_svg(const Comparison& comparison);
// One HTML page to publish, whole in itself: the table, the chart, each
// report in words, and the comparison's JSON (page.cpp).
std::string render_html(const Comparison& comparison);
// CSV for spreadsheets, as RFC 4180 writes it (CR-LF line ends): the
// columns of the JSON, and outside text that no spreadsheet runs as a
// formula.
std::string render_csv(const Comparison& comparison);

// One field of such CSV, and JSON with every character unsafe to show
// escaped, for kovel's other tables.
std::string csv_field(std::string_view outside);
std::string json_shown_safely(const std::string& json);

// The columns the text table keeps to for ordinary reports.
inline constexpr std::size_t TEXT_WIDTH = 100;
// The narrowest table the terminal gets, and the fewest columns a label or
// a CPU model keeps in it.
inline constexpr std::size_t MIN_TEXT_WIDTH = 60;
inline constexpr std::size_t NARROWEST_NAME = 10;

// The note under a comparison whose baseline has doubts of its own.
inline constexpr char DOUBTFUL_BASELINE[] =
    "every report has a doubt, so the baseline is doubtful itself";
