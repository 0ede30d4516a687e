#include "kovel/text/digest.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr std::size_t HEX = 16;

// The text around the digest, for the forms that put it on a last line.
struct Around {
  std::string_view open, close;
};

Around around(DigestForm form) {
  switch (form) {
    case DigestForm::Comment: return {"<!-- kovel digest: ", " -->\n"};
    case DigestForm::Line: return {"kovel digest: ", "\n"};
    case DigestForm::Member: break;
  }
  return {",\"digest\":\"", "\"}\n"};
}

bool is_hex(std::string_view digits) {
  for (const char c : digits)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return digits.size() == HEX;
}

// The JSON object a Member digest was made of: the text before the member,
// closed where it began; an empty object where the digest was its only member.
std::string unstamped_object(std::string_view before) {
  std::string object(before);
  if (object.size() == 1 && object == "{") return "{}";
  return object + "}";
}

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

std::string with_digest(std::string text, DigestForm form) {
  if (form != DigestForm::Member) {
    const Around a = around(form);
    const std::string digest = fnv1a_hex(text);
    text.append(a.open).append(digest).append(a.close);
    return text;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::string digest = fnv1a_hex(text);
  if (text.ends_with('}')) text.pop_back();
  return text + (text == "{" ? "\"digest\":\"" : ",\"digest\":\"") + digest + "\"}\n";
}

Stamp check_digest(std::string_view text, DigestForm form) {
  const Around a = around(form);
  if (form == DigestForm::Member) {
    // The member, after a comma or as the object's only one.
    const std::size_t tail = std::string_view("\"digest\":\"").size() + HEX + a.close.size();
    if (text.size() < tail + 1 || !text.ends_with(a.close)) return Stamp::None;
    const std::string_view member = text.substr(text.size() - tail);
    if (!member.starts_with("\"digest\":\"") || !is_hex(member.substr(10, HEX))) return Stamp::None;
    std::string_view before = text.substr(0, text.size() - tail);
    if (before.ends_with(',')) before.remove_suffix(1);
    else if (before != "{") return Stamp::None;
    return member.substr(10, HEX) == fnv1a_hex(unstamped_object(before)) ? Stamp::Matches : Stamp::Changed;
  }
  const std::size_t line = a.open.size() + HEX + a.close.size();
  // A plain text's digest line with lines after it: notes added below it.
  if (form == DigestForm::Line) {
    const std::size_t at = text.rfind(std::string("\n").append(a.open));
    if (at != std::string_view::npos && at + 1 + line < text.size() &&
        is_hex(text.substr(at + 1 + a.open.size(), HEX)) && text.substr(at + 1 + a.open.size() + HEX, 1) == "\n")
      return Stamp::Changed;
  }
  if (text.size() < line) return Stamp::None;
  const std::string_view last = text.substr(text.size() - line);
  if (!last.starts_with(a.open) || !last.ends_with(a.close)) return Stamp::None;
  // A plain line must begin a line of its own.
  const std::string_view before = text.substr(0, text.size() - line);
  if (form == DigestForm::Line && !before.empty() && !before.ends_with('\n')) return Stamp::None;
  const std::string_view digest = last.substr(a.open.size(), HEX);
  return digest == fnv1a_hex(before) ? Stamp::Matches : Stamp::Changed;
}
