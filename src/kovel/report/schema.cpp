/*
 * Tests the text fields that have fixed forms, builds the field tables of the constant work and of
 * the document's top level, and finds sections and fields for code that walks the schema. Each
 * table entry pairs a descriptor with a slot typed by its record, while a section points at the
 * descriptors alone, so sections of different records fit one list. Those pointers lead into the
 * tables, which therefore have static storage and are never changed.
 */
#include "kovel/report/schema.h"

#include <chrono>

#include "driver/benchmark_definition.h"
#include "kovel/report/json_schema.h"
#include "kovel/report/write.h"

bool is_utc_time(std::string_view t) {
  // The length comes first: short-circuiting then keeps the fixed indexes, up to 19, inside the
  // text.
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return false;
  // Gives -1 at the first character that is not a digit, so a sign or a space cannot pass as part
  // of a number.
  const auto digits = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; i++) {
      if (t[i] < '0' || t[i] > '9') return -1;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  // Negatives must go before the casts to unsigned below. Second 60 is let through for leap
  // seconds, at any hour and minute; the upper bounds of month and day are left to the date check.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60)
    return false;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Knows the lengths of months and leap years: 2028-02-29 passes, 2026-02-29 and month 00 do not.
  return date.ok();
}

// Frequency governors are named as kernel modules are.
bool is_governor_name(std::string_view name) {
  // The same bounds as the {1,32} of GOVERNOR_NAME's pattern; change both together.
  if (name.empty() || name.size() > 32) return false;
  for (const char ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

bool is_huge_page_mode(std::string_view mode) { return mode == "always" || mode == "madvise" || mode == "never"; }

bool is_warning_code(std::string_view code) {
  if (code.empty() || code.size() > 64 || code == "stable") return false;
  for (std::size_t i = 0; i < code.size(); i++) {
    const char c = code[i];
    // A hyphen counts only between letters: not first, last or after another. Testing i > 0 before
    // code[i - 1] avoids reading ahead of the text.
    const bool joins = c == '-' && i > 0 && i + 1 < code.size() && code[i - 1] != '-';
    if (!(c >= 'a' && c <= 'z') && !joins) return false;
  }
  return true;
}

bool is_kovel_version(std::string_view text) {
  int parts = 0;
  std::size_t digits = 0;
  char first = 0;  // of the number being read
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // `digits` counts those already read, so a lone 0 passes and "01" is refused at its 1; a
      // tenth digit is refused too.
      if (digits == 0) first = c;
      else if (first == '0' || digits == 9) return false;  // a leading zero, or beyond nine digits
      digits++;
      continue;
    }
    if (c != '.' || digits == 0) return false;
    parts++;
    digits = 0;
  }
  return parts == 2 && digits > 0;
}

namespace fields {

namespace work {
// The slots stay empty because Work has no members: each value is the descriptor's own constant.
const F ALL[4] = {
    {{.name = "position", .constant = FIXED_OPENING, .what = "the benchmark position", .unit = "column digits",
      .holds = "`\"13333111\"`"},
     {}},
    {{.name = "result", .constant = "draw", .what = "the benchmark's result,", .holds = "`\"draw\"`"}, {}},
    {{.name = "calls", .type = Json::Whole, .constant = BENCHMARK_AB_CALLS, .what = "the benchmark's",
      .unit = "search calls", .holds = "169704432"},
     {}},
    {{.name = "stores", .type = Json::Whole, .constant = BENCHMARK_STORES, .what = "the benchmark's",
      .unit = "table stores", .holds = "72936946"},
     {}},
};
namespace {
// Takes only addresses within ALL, not its values, so it is a constant expression although ALL is
// merely const.
constexpr auto DESCRIPTORS = descriptors_of(ALL);
}
const Section SECTION{"work", DESCRIPTORS};
}  // namespace work

namespace top {
namespace {
// These take a report only to fit the slot's signature. The version written is thus
// REPORT_VERSION, whatever format a report was read from.
Document schema_value(const Report&) { return schema_id(REPORT_VERSION); }
Document format_value(const Report&) { return REPORT_FORMAT; }
Document version_value(const Report&) { return REPORT_VERSION; }
Document work_value(const Report&) { return section_json<work::Work>(work::Work{}, work::ALL); }
}  // namespace
// Equal `items` and `most` on the limits ask for exactly one entry per nurse count.
const F ALL[12] = {
    {{.name = "$schema", .since = 5,
      .holds = "the name of its format's JSON Schema, `https://kovel.invalid/schema/report-5.json`: a name, not "
               "an address (the schema is installed with kovel)"},
     schema_value},
    {{.name = "format", .holds = "`\"kovel-calibration\"`"}, format_value},
    {{.name = "version", .type = Json::Whole, .holds = "`1`, `2`, `3`, `4` or `5`"}, version_value},
    {{.name = "label",
      .holds = "`--label`, or the host name: UTF-8 text of 1 to 256 bytes without control characters"},
     &Report::label},
    {{.name = "started", .rule = &UTC_TIME,
      .holds = "when the calibration started, UTC, ISO 8601 (`2026-12-15T09:32:30Z`)"},
     &Report::started},
    {{.name = "machine", .type = Json::Object, .section = &machine::SECTION, .holds = "the machine's facts, below"},
     machine_json},
    {{.name = "build", .type = Json::Object, .section = &build::SECTION, .holds = "how this `kovel` was built, below"},
     &Report::build},
    {{.name = "work", .type = Json::Object, .section = &work::SECTION,
      .holds = "the work every run was checked to have done"},
     work_value},
    {{.name = "runs", .type = Json::Array, .items = 1, .most = MAX_RUNS, .section = &run::SECTION,
      .holds = "one entry per run, in the order run"},
     &Report::runs},
    {{.name = "summary", .type = Json::Object, .section = &summary::SECTION,
      .holds = "the figures drawn from the runs, checked against them on reading"},
     &Report::summary},
    {{.name = "warnings", .type = Json::Array, .section = &warning::SECTION,
      .holds = "one entry per warning, in the verdict's order ([warnings.md](warnings.md))"},
     &Report::warnings},
    {{.name = "limits", .type = Json::Array, .items = NURSE_COUNTS.size(), .most = NURSE_COUNTS.size(),
      .section = &limit::SECTION, .holds = "the seven limits, from the median, as the table prints them"},
     &Report::limits},
};
namespace {
constexpr auto DESCRIPTORS = descriptors_of(ALL);
}
// The empty path marks the document itself, so field_path gives its fields bare names.
const Section SECTION{"", DESCRIPTORS};
}  // namespace top

}  // namespace fields

std::span<const Section* const> report_sections() {
  // Static, so that the span returned outlives the call. A new section has to be added here by
  // hand.
  static constexpr const Section* SECTIONS[] = {
      &fields::top::SECTION,     &fields::machine::SECTION,  &fields::cpu_kind::SECTION,
      &fields::latency::SECTION, &fields::build::SECTION,    &fields::work::SECTION,
      &fields::run::SECTION,     &fields::summary::SECTION,  &fields::interval::SECTION,
      &fields::warning::SECTION, &fields::limit::SECTION,
  };
  return SECTIONS;
}

const FieldDescriptor* field_named(const Section& section, std::string_view name) {
  // Compares text, not pointers, and returns a pointer into the static tables, which the caller
  // does not own.
  for (const FieldDescriptor* f : section.fields)
    if (name == f->name) return f;
  return nullptr;
}

std::string field_path(const Section& section, const FieldDescriptor& field) {
  const std::string path = section.path;
  return path.empty() ? field.name : path + "." + field.name;
}
