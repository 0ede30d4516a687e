// What the reader of a report and its checks of one field against another
// share: a field at fault with its path, and the reads of one value of the
// kind a field holds, each named as the report writes it where it is
// wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovel/report/json_path.h"
#include "kovel/report/schema.h"

namespace reading {

using nlohmann::json;

// A report field that is missing or wrong; carries the field's path.
struct Bad {
  std::string field, reason;
};

enum class Kind { String, Integer, Number, Boolean, Object, Array };

// The field `key` of object `obj` at path `path`, of the given kind; with
// `nullable`, null is accepted and yields nullptr.
const json* field(const json& obj, const std::string& path, const char* key, Kind kind, bool nullable = false);

// A whole number from lo to hi.
std::int64_t whole_in(std::string_view text, const json& obj, const std::string& path, const char* key,
                      std::int64_t lo, std::int64_t hi);

// The number at `path` as the file writes it, cut for a message; `value`
// as JSON writes it when the file cannot be read again.
std::string as_written(std::string_view text, const std::string& path, const json& value);

// A computed figure in the shortest form that reads back as the same double.
std::string shortest_text(double v);

// Whether two figures are the same but for the last bits of a double.
bool near(double a, double b);

// A list of logical CPUs, each from 0 to 65535; with `sorted`, each once
// and in order, as calibrate writes a run's lists.
std::vector<int> cpu_list(const json& v, const std::string& path, bool sorted = false);

// "0-2,4-7", as the kernel writes a list of CPUs.
std::string cpu_ranges(const std::vector<int>& cpus);

// A bound of a whole number's range as a whole number.
std::int64_t whole_bound(double bound);

}  // namespace reading
