// What kovel shows of calibrations: calibrate's own text output, and a
// comparison rendered as text for the terminal, Markdown to publish, JSON
// for programs and an SVG chart (chart.cpp). Every outside text is escaped
// for the output it lands in.
#pragma once

#include <string>
#include <vector>

#include "kovel/comparison.h"
#include "kovel/report.h"

// calibrate's text output: the runs, the figures drawn from them, the
// verdict and the time-limit table from the median.
std::string calibrate_text(const Report& report);

// "stable", or the warning codes, escaped and cut; with the outlier mark.
std::string verdict_text(const CompareRow& row);

// A relative speed with two decimals, or enough for two significant digits
// of a tiny speed, e.g. "0.75x".
std::string speed_figure(double relative);

std::string render_text(const std::vector<CompareRow>& rows);
std::string render_markdown(const std::vector<CompareRow>& rows);
std::string render_json(const std::vector<CompareRow>& rows);
std::string render_svg(const std::vector<CompareRow>& rows);
