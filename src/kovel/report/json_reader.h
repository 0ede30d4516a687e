// A strict JSON reader for documents kovel did not write itself: it refuses
// what no report holds (a key twice in one object, nesting deeper than
// JSON_DEPTH_LIMIT, a number beyond a double, a NUL byte, anything after
// the document) and names the path of the value at fault, for example
// machine.load_average[1]. It can also give back a number as the document
// writes it, so that messages quote the file rather than a rounded value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Nesting that no report comes near; deeper documents are refused before
// they cost memory.
inline constexpr std::size_t JSON_DEPTH_LIMIT = 16;

// A document read, or why it was refused.
struct JsonDocument {
  std::optional<nlohmann::json> value;
  std::string error;  // when there is no value
};

JsonDocument read_json(std::string_view text);

// The text of the number at `path` (as read_json names paths) as the
// document writes it; nothing when there is no number there.
std::optional<std::string> raw_number(std::string_view text, const std::string& path);
