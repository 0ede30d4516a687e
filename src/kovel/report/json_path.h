// How kovel names a value inside a JSON document, in the strict reader's
// errors and in a report's field errors alike: a member by its key after a
// dot (machine.load_average), an element by its index in brackets
// (runs[2].msecs); the document itself is "(document)".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char DOCUMENT_PATH[] = "(document)";

// The path of member `key` of the object at `path` ("" for the document).
inline std::string member_path(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// The path of element `index` of the array at `path`.
inline std::string element_path(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}
