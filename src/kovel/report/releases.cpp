/*
 * Decides whether the kovel version a report claims could have written the report's format. The
 * version is split into three numbers, the latest release in RELEASES that is not newer governs
 * it, and the format is held against that release's range. The first step that fails gives the
 * message.
 */
#include "kovel/report/releases.h"

#include <array>
#include <charconv>

#include "kovel/report/schema.h"
#include "kovel/text/escape.h"

namespace {

using Triple = std::array<long, 3>;

// "1.10.2" as three numbers; nothing for anything else. Only the form
// kovel writes: each number in decimal digits, without a sign or a leading
// zero, and of at most nine digits.
std::optional<Triple> parsed(const std::string& version) {
  if (!is_kovel_version(version)) return std::nullopt;
  Triple out{};
  const char* at = version.data();
  const char* end = version.data() + version.size();
  for (std::size_t i = 0; i < out.size(); i++) {
    const auto [next, error] = std::from_chars(at, end, out[i]);
    if (error != std::errc()) return std::nullopt;
    // Steps over the dot after the first two numbers; nothing follows the third.
    at = next + (i + 1 < out.size() ? 1 : 0);
  }
  return out;
}

std::string formats_text(const Release& r) {
  if (r.first_format == r.last_format) return "format " + std::to_string(r.first_format);
  return "formats " + std::to_string(r.first_format) + " to " + std::to_string(r.last_format);
}

}  // namespace

std::optional<std::string> release_problem(const std::string& version, int format) {
  const std::optional<Triple> v = parsed(version);
  if (!v) return std::string(1, '"').append(excerpt(version)) + "\" is not a kovel version (such as " +
                RELEASES[0].version + ")";
  // The table runs oldest first, so the last match is the newest: 1.2.7 falls under 1.2.0.
  // Comparing numbers puts 1.10.0 after 1.9.0, which comparing texts would not.
  const Release* governing = nullptr;
  for (const Release& r : RELEASES)
    if (*parsed(r.version) <= *v) governing = &r;
  if (governing == nullptr) return "no kovel before " + std::string(RELEASES[0].version) + " wrote reports";
  const bool newest = governing == &RELEASES[std::size(RELEASES) - 1];
  const bool newer_than_known = newest && *parsed(governing->version) < *v;
  // With 1.3.0 as the newest row, 1.4.0 may write format 7 but not 5, and 1.3.0 itself only 6.
  if (format >= governing->first_format && (format <= governing->last_format || newer_than_known))
    return std::nullopt;
  return "kovel " + version + " writes " + formats_text(*governing) + ", not format " + std::to_string(format) +
         ": the report was not written as it says";
}
