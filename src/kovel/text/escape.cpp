/*
 * Turns text into forms fit for terminals, Markdown cells and XML. Everything rests on printable,
 * which walks the text once and either copies a character or spells its bytes as \xNN. The
 * Markdown and XML writers run it first in Utf8 mode and then replace their own reserved
 * characters, so an escape's backslash is already in place when they look.
 */
#include "kovel/text/escape.h"

#include <cstdio>

#include "kovel/text/utf8.h"

namespace {

void hex_byte(std::string& out, unsigned char byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", byte);
  out += buf;
}

}  // namespace

std::string printable(std::string_view text, Shown mode) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\') {
      out += "\\\\";
      i++;
    } else if (b >= 0x20 && b < 0x7f) {
      out += static_cast<char>(b);
      i++;
    } else {
      char32_t cp = 0;
      // A length of 0 covers Ascii mode, control bytes and malformed UTF-8 alike. One byte is then
      // escaped and the scan resumes at the next.
      const std::size_t len = mode == Shown::Utf8 && b >= 0x80 ? utf8_sequence(text.substr(i), cp) : 0;
      if (len > 0 && !is_unsafe_char(cp)) {
        out.append(text.substr(i, len));
        i += len;
      } else {
        hex_byte(out, b);
        i++;
      }
    }
  }
  return out;
}

std::string excerpt(std::string_view text, std::size_t limit) {
  // The limit counts bytes before escaping, so 64 control bytes give 256 characters plus the dots.
  if (text.size() <= limit) return printable(text);
  return printable(text.substr(0, limit)) + "...";
}

std::string markdown_cell(std::string_view text) {
  std::string out;
  const std::string shown = printable(text, Shown::Utf8);
  for (std::size_t i = 0; i < shown.size(); i++) {
    const char ch = shown[i];
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      // The cell separator, the brackets of links and images, and what
      // starts an address that Markdown would turn into a link by itself.
      case '|':
      case '[':
      case ']':
      case ':':
      case '@':
        out += '\\';
        out += ch;
        break;
      case '.': {
        std::string before = out.size() >= 3 ? out.substr(out.size() - 3) : std::string();
        for (char& c : before) c = static_cast<char>(c | 0x20);
        if (before == "www") out += '\\';
        out += ch;
        break;
      }
      default: out += ch;
    }
  }
  return out;
}

std::string xml_text(std::string_view text) { return xml_escape(printable(text, Shown::Utf8)); }

std::string xml_escape(std::string_view shown) {
  std::string out;
  for (const char ch : shown) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch;
    }
  }
  return out;
}
