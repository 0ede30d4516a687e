/*
 * These helpers turn JSON values into checked C++ values and computed figures into text for
 * messages. The readers stop at the first fault by throwing Bad with the field's path. whole_in
 * builds on field for presence and type, then goes back to the document's own text through
 * as_written, so that a message quotes the number as the file has it. No state is kept between
 * calls.
 */
#include "kovel/report/reading.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kovel/report/json_reader.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"

namespace reading {

namespace {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::String: return "a string";
    case Kind::Integer: return "a whole number";
    case Kind::Number: return "a number";
    case Kind::Boolean: return "true or false";
    case Kind::Object: return "an object";
    case Kind::Array: return "an array";
  }
  return "";
}

bool is_kind(const json& v, Kind k) {
  switch (k) {
    case Kind::String: return v.is_string();
    // True for signed and unsigned integers but not for 3.0, while Number below takes both 3 and
    // 3.0.
    case Kind::Integer: return v.is_number_integer();
    case Kind::Number: return v.is_number();
    case Kind::Boolean: return v.is_boolean();
    case Kind::Object: return v.is_object();
    case Kind::Array: return v.is_array();
  }
  return false;
}

}  // namespace

const json* field(const json& obj, const std::string& path, const char* key, Kind kind, bool nullable) {
  const std::string name = member_path(path, key);
  const auto it = obj.find(key);
  if (it == obj.end()) throw Bad{name, "missing"};
  // Nullable excuses a null, not an absence: a key that is not there has already thrown. The
  // pointer returned otherwise points into obj and lasts no longer than it.
  if (nullable && it->is_null()) return nullptr;
  if (!is_kind(*it, kind)) throw Bad{name, std::string("must be ") + kind_name(kind) + (nullable ? " or null" : "")};
  return &*it;
}

std::string as_written(std::string_view text, const std::string& path, const json& value) {
  return excerpt(raw_number(text, path).value_or(value.dump()));
}

std::int64_t whole_in(std::string_view text, const json& obj, const std::string& path, const char* key,
                      std::int64_t lo, std::int64_t hi) {
  const std::string name = member_path(path, key);
  const std::string range = " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
  // A whole number too long for 64 bits arrives as a double.
  if (const auto it = obj.find(key); it != obj.end() && it->is_number_float()) {
    const std::string raw = raw_number(text, name).value_or(it->dump());
    // Digits alone mean an integer that overflowed, so the range is the fault. 1.5 or 1e3 holds
    // other characters and goes on to field, which says it must be a whole number.
    if (raw.find_first_not_of("-0123456789") == std::string::npos) throw Bad{name, excerpt(raw) + range};
  }
  const json* v = field(obj, path, key, Kind::Integer);
  // Tested before the conversion, since 9223372036854775808 read as a signed 64-bit value would
  // wrap to a negative number and could pass a low bound.
  const bool fits = !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX);
  const std::int64_t x = fits ? v->get<std::int64_t>() : INT64_MAX;
  if (!fits || x < lo || x > hi) throw Bad{name, as_written(text, name, *v) + range};
  return x;
}

std::string shortest_text(double v) {
  // Whole figures skip the search below, where 1500 would come out as 1.5e+03.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return format_number("%.0f", v);
  for (int digits = 1; digits <= 17; digits++) {
    const std::string text = format_number(("%." + std::to_string(digits) + "g").c_str(), v);
    if (std::strtod(text.c_str(), nullptr) == v) return text;
  }
  return format_number("%.17g", v);
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

std::vector<int> cpu_list(const json& v, const std::string& path, bool sorted) {
  if (!v.is_array() || v.empty()) throw Bad{path, "must be a list of CPU numbers"};
  std::vector<int> cpus;
  for (const json& cpu : v) {
    if (!cpu.is_number_integer() || cpu.get<std::int64_t>() < 0 || cpu.get<std::int64_t>() > 65535)
      throw Bad{path, "must be a list of CPU numbers from 0 to 65535"};
    cpus.push_back(cpu.get<int>());
    // Strictly rising: 3,3 and 3,2 both fail. Without sorted, repeats and any order pass.
    if (sorted && cpus.size() > 1 && cpus[cpus.size() - 2] >= cpus.back())
      throw Bad{path, "must list each CPU once, in order"};
  }
  return cpus;
}

std::string cpu_ranges(const std::vector<int>& cpus) {
  std::string out;
  for (std::size_t i = 0; i < cpus.size();) {
    // i starts a run and j ends it: 0,1,2,4 gives "0-2,4". Only rising neighbours join, so 2,1
    // stays "2,1", and an empty list gives an empty text.
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) j++;
    if (!out.empty()) out += ',';
    out += std::to_string(cpus[i]);
    if (j > i) out += '-', out += std::to_string(cpus[j]);
    i = j + 1;
  }
  return out;
}

std::int64_t whole_bound(double bound) {
  // Converting a double outside the 64-bit range is undefined, so bounds near either end are
  // widened to it. Other bounds lose their fraction towards zero.
  if (bound >= 9.2e18) return INT64_MAX;
  if (bound <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(bound);
}

}  // namespace reading
