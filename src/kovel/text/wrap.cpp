#include "kovel/text/wrap.h"

#include <algorithm>

#include "kovel/text/utf8.h"

namespace {

// The column a wrapped line continues at: where a description begins after
// a gap of two spaces following the line's first word, or else the line's
// indentation; never so far right that little room is left.
std::size_t hanging_indent(std::string_view line, std::size_t width) {
  const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
  const std::size_t gap = line.find("  ", indent);
  if (gap != std::string_view::npos) {
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text != std::string_view::npos && display_width(line.substr(0, text)) <= width / 2)
      return display_width(line.substr(0, text));
  }
  return indent <= width / 2 ? indent : 0;
}

void wrap_line(std::string_view line, std::size_t width, std::string& out) {
  if (display_width(line) <= width) {
    out += line;
    return;
  }
  const std::size_t hang = hanging_indent(line, width);
  // The line's head (indentation, and a name before its description) stays
  // as it is; its words after that are laid out again.
  std::size_t pos = 0;
  std::size_t column = 0;
  while (pos < line.size() && column < hang) {
    out += line[pos];
    if ((static_cast<unsigned char>(line[pos]) & 0xC0) != 0x80) column++;
    pos++;
  }
  bool first_word = true;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(start, end - start);
    // Words keep the spaces between them, except where a line breaks.
    const std::size_t spaces = start - pos;
    const std::size_t w = display_width(word);
    if (!first_word && column + spaces + w > width) {
      out += '\n';
      out.append(hang, ' ');
      column = hang;
    } else {
      out.append(spaces, ' ');
      column += spaces;
    }
    out += word;
    column += w;
    first_word = false;
    pos = end;
  }
}

}  // namespace

std::string wrap_lines(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    wrap_line(text.substr(pos, end - pos), width, out);
    if (nl == std::string_view::npos) break;
    out += '\n';
    pos = nl + 1;
  }
  return out;
}
