// kovel compare: calibration reports from many machines side by side.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class CompareFormat { Text, Markdown, Json, Csv };

struct CompareOptions {
  std::vector<std::string> files;
  std::optional<std::string> baseline;  // a label; default: the first report without a doubt
  CompareFormat format = CompareFormat::Text;
  std::optional<std::string> svg;   // chart file
  std::optional<std::string> html;  // page file, or "-" for standard output
};

int run_compare(const CompareOptions& options);

// Whether a file's text is a chart that compare --svg drew, which alone it
// replaces.
bool is_kovel_chart(std::string_view text);

// Whether a file's text is a page that compare --html made, which alone it
// replaces.
bool is_kovel_page(std::string_view text);
