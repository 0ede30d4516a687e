// The comparison's columns, described once: what the tables (the
// terminal's, the Markdown and the page's) head and show of each report,
// and what the JSON and the CSV carry. Every output reads this
// description, and the chart takes its words from the same cells, so that
// adding a column is one entry in comparison_columns().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovel/report/comparison.h"
#include "kovel/report/model.h"

// The tables a comparison is shown in.
enum class Table { Terminal, Markdown, Page };

enum class Align { Left, Right };

// A cell as a table shows it. Text that comes from a report (a label, a
// CPU model) is outside text: each table shows it printable and cut to its
// width. kovel's own words are shown whole.
struct Cell {
  std::string text;
  bool outside = false;
};

// A value as the JSON and the CSV carry it: text, text or null, a whole
// number, a number, true or false, a list of texts, or the limits.
using Value = std::variant<std::string, std::optional<std::string>, std::int64_t, double, bool,
                           std::vector<std::string>, std::vector<Limit>, std::optional<std::vector<Limit>>>;

// One field of the JSON (one member of each report) and of the CSV (one
// field; the limits take one for each nurse count, named in `csv_names`).
struct DataField {
  std::string name;
  std::function<Value(const CompareRow&)> value;
  std::vector<std::string> csv_names = {name};
};

struct Column {
  // What the tables head it with, one heading per cell; none where a table
  // leaves it out (the tables leave out a column with no `cells`).
  std::vector<std::string> (*headers)(Table) = nullptr;
  std::vector<Cell> (*cells)(const CompareRow&, Table) = nullptr;
  Align align = Align::Left;
  // How many columns of outside text the terminal shows, and Markdown and
  // the page.
  std::size_t terminal_width = 0, published_width = 0;
  const char* page_class = nullptr;  // the class of its cells on the page
  // Where its words are not in the order of their meaning, what the page's
  // sorting orders its cells by instead (a number, smaller first).
  int (*sort_key)(const CompareRow&) = nullptr;
  // The row's doubts: each table places them in its own way (the terminal
  // under the row, the page last, Markdown where the column stands).
  bool doubts = false;
  std::vector<DataField> fields;  // what the JSON and the CSV carry of it
};

// The columns, in the order of the JSON; the tables show those with cells
// in the same order.
const std::vector<Column>& comparison_columns();

// A CPU model within `width` columns that keeps models apart: whole where
// it fits; else without the words every model repeats ("(R)", "(TM)",
// "CPU", "Processor", the count of cores, the clock after "@"), then without
// the maker's name, then cut at its start, keeping the model's number:
// "Intel(R) Core(TM) i7-12700H" is "Intel Core i7-12700H".
std::string short_cpu_name(const std::string& model, std::size_t width);

// A file name as the JSON and the CSV hold it: one that is not UTF-8 shown
// escaped rather than mangled.
std::string data_file_name(const std::string& file);

// The cells the chart shares with the tables: the label, the CPU model
// ("unknown", kovel's own word, where the report names none) and the
// doubts.
Cell label_cell(const CompareRow& row);
Cell cpu_cell(const CompareRow& row);
Cell doubts_cell(const CompareRow& row);

// The words of the cells.

// A relative speed with two decimals, or enough for two significant digits
// of a tiny speed, e.g. "0.75x".
std::string speed_figure(double relative);

// The speed column: the relative speed and its interval, "0.79x
// (0.76–0.82)"; the figure alone on the baseline and where there is no
// interval.
std::string speed_text(const CompareRow& row);

// The word for how a speed stands against the baseline's: "faster",
// "slower", "as fast", "not told apart", "unknown", or "baseline".
const char* versus_word(Versus versus);

// One doubt in words, by its kind: a warning's code (printable, cut), a
// mark's words, or a check not known.
std::string doubt_text(const Doubt& doubt);

// "stable", or every doubt in words: an older format with the checks it
// leaves unknown ("format 1: 6 checks not known"), the report's own
// verdict and the marks, separated by ", ", then "; judged by today's
// rules: ...".
std::string verdict_text(const CompareRow& row);
inline constexpr char NEWER_RULES_WORDS[] = "judged by today's rules";
inline constexpr char NOT_KNOWN_WORDS[] = "not known";

// How the words against the baseline were chosen, where more than one row
// is judged: together, at a confidence of their own. An explanation, not a
// doubt.
std::optional<std::string> words_note(const Comparison& comparison);

// The notes on the words against the baseline: the words' note first,
// where `with_words_note`; then what would tell apart each report that is
// not told apart from the baseline: more runs on the less precise of the
// two. `shown` writes a label as the output shows outside text.
std::vector<std::string> versus_notes(const Comparison& comparison,
                                      const std::function<std::string(const std::string&)>& shown,
                                      bool with_words_note = true);

// Where a policy's figure grants accepted reports more than their own
// medians give (the model's median), which reports and by which figure:
// "by the model-median figure, 2 accepted reports are granted more than
// their own medians give: "a", "b"". `shown` writes a label as the output
// shows outside text.
std::optional<std::string> granted_note(const Comparison& comparison,
                                        const std::function<std::string(const std::string&)>& shown);

// What decided the reports and how many need action (calibrate again, or
// refused), with how the baseline was chosen: "by the default policy, 2 of
// 8 reports need action; baseline: the median of 5 accepted". `shown` writes the policy's name (a file's) as the output shows
// outside text.
std::string decisions_note(const Comparison& comparison, const std::function<std::string(const std::string&)>& shown);

// A table built from the columns, each cell written as the table writes
// outside text and its own words, for a markup to lay out: its headings and
// each row's cells, and where the table places the doubts apart (the
// terminal's, under each row) the doubts of each row.
struct TableCell {
  std::string text;
  Align align;
  const char* page_class;
  std::optional<int> sort_key = std::nullopt;
};
struct BuiltTable {
  std::vector<TableCell> head;
  std::vector<std::vector<TableCell>> rows;
  std::vector<std::string> doubts_apart;  // one per row, where the doubts stand apart
};
BuiltTable build_table(const Comparison& comparison, Table table);
