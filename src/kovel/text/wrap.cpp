#include "kovel/text/wrap.h"

#include <algorithm>

#include "kovel/text/utf8.h"

namespace {

// The least room a continued line keeps for its words.
constexpr std::size_t MIN_ROOM = 10;

// How a wrapped line is laid out: the column its continued lines start at
// (where a description begins after a gap of two spaces following the
// line's first words, or else the line's indentation, as long as that
// leaves MIN_ROOM columns), and where the name before that gap ends (0 for
// none), which is never broken.
struct Layout {
  std::size_t hang;
  std::size_t name_end;
};

Layout layout_of(std::string_view line, std::size_t width) {
  const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
  const auto fits = [&](std::size_t column) { return column + MIN_ROOM <= width; };
  const std::size_t gap = line.find("  ", indent);
  if (gap != std::string_view::npos) {
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text != std::string_view::npos) {
      const std::size_t column = display_width(line.substr(0, text));
      if (fits(column)) return {column, 0};
      return {fits(indent) ? indent : 0, gap};
    }
  }
  return {fits(indent) ? indent : 0, 0};
}

void wrap_line(std::string_view line, std::size_t width, std::string& out) {
  if (display_width(line) <= width) {
    out += line;
    return;
  }
  const Layout layout = layout_of(line, width);
  const std::size_t hang = layout.hang;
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
  // A name too wide to hang its description under stays whole, on a line
  // of its own.
  if (layout.name_end > pos) {
    const std::string_view name = line.substr(pos, layout.name_end - pos);
    out += name;
    column += display_width(name);
    pos = layout.name_end;
    first_word = false;
  }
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
