// Text that leaves kovel safely: outside text shown in messages and on
// the terminal, and escaped for the Markdown and XML it lands in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How much of the text may pass through unescaped.
enum class Shown {
  Ascii,  // printable ASCII only
  Utf8,   // printable ASCII and well-formed UTF-8 letters and signs
};

// The text with every byte that could act on a terminal or break a line
// written as \xNN, and the backslash itself as \\. In Utf8 mode well-formed
// multi-byte characters pass, except the C1 controls, the line and
// paragraph separators, the invisible format characters (among them the
// marks that reorder text, zero-width spaces, soft hyphens and the tag
// characters) and the noncharacters (U+FFFE, U+FFFF and their kin).
std::string printable(std::string_view text, Shown mode = Shown::Ascii);

// At most `limit` bytes of the text, printable, with "..." appended when it
// was cut.
std::string excerpt(std::string_view text, std::size_t limit = 64);

// Text for a Markdown table cell: printable UTF-8 in which nothing can form
// a column, a link, an image, an address Markdown links by itself, or HTML.
std::string markdown_cell(std::string_view text);

// Text for XML character data or an attribute value.
std::string xml_text(std::string_view text);

// Text that is printable already, with what XML reserves written as
// entities.
std::string xml_escape(std::string_view shown);
