#include "kovel/text/digest.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr std::string_view OPEN = "<!-- kovel digest: ";
constexpr std::string_view CLOSE = " -->\n";
constexpr std::size_t HEX = 16;

}  // namespace

std::string fnv1a_hex(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char buf[HEX + 1];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string with_digest(std::string text) {
  const std::string digest = fnv1a_hex(text);
  text.append(OPEN).append(digest).append(CLOSE);
  return text;
}

Stamp check_digest(std::string_view text) {
  const std::size_t line = OPEN.size() + HEX + CLOSE.size();
  if (text.size() < line) return Stamp::None;
  const std::string_view last = text.substr(text.size() - line);
  if (!last.starts_with(OPEN) || !last.ends_with(CLOSE)) return Stamp::None;
  const std::string_view digest = last.substr(OPEN.size(), HEX);
  return digest == fnv1a_hex(text.substr(0, text.size() - line)) ? Stamp::Matches : Stamp::Changed;
}
