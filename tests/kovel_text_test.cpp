// What leaves kovel as text and the numbers it reads.
#include <gtest/gtest.h>

#include <string>

#include "kovel/text/digest.h"
#include "kovel/text/numbers.h"
#include "kovel/text/sha256.h"
#include "kovel/text/escape.h"
#include "kovel/text/input.h"
#include "kovel/text/utf8.h"

namespace {

using namespace std::string_literals;

TEST(Printable, EscapesWhatCouldActOnATerminal) {
  const struct {
    std::string in, ascii, utf8;
  } cases[] = {
      {"13333111", "13333111", "13333111"},
      {"\x1b]0;pwned\a", "\\x1b]0;pwned\\x07", "\\x1b]0;pwned\\x07"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"1\r2\n3\x7f", "1\\x0d2\\x0a3\\x7f", "1\\x0d2\\x0a3\\x7f"},
      {"a\0b"s, "a\\x00b", "a\\x00b"},
      {"M\xc3\xbcller", "M\\xc3\\xbcller", "M\xc3\xbcller"},
      {"\xc2\x85", "\\xc2\\x85", "\\xc2\\x85"},                      // C1 control NEL
      {"\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},                      // not UTF-8
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                      // overlong
      {"\xe2\x80\xae" "abc", "\\xe2\\x80\\xaeabc", "\\xe2\\x80\\xaeabc"},  // reorders text
      {"\xe2\x80\xa8", "\\xe2\\x80\\xa8", "\\xe2\\x80\\xa8"},        // line separator
      {"\xe6\x97\xa5\xf0\x9f\x98\x80", "\\xe6\\x97\\xa5\\xf0\\x9f\\x98\\x80",
       "\xe6\x97\xa5\xf0\x9f\x98\x80"},
      {"\xe6\x97", "\\xe6\\x97", "\\xe6\\x97"},  // cut short
      {"\xd8\x9c", "\\xd8\\x9c", "\\xd8\\x9c"},        // Arabic letter mark reorders text
      {"\xf3\xa0\x81\x81", "\\xf3\\xa0\\x81\\x81", "\\xf3\\xa0\\x81\\x81"},  // tag A, invisible
      {"\xef\xbf\xbe\xef\xbf\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf",
       "\\xef\\xbf\\xbe\\xef\\xbf\\xbf"},  // U+FFFE, U+FFFF: not XML characters
      {"\xef\xbf\xbd", "\\xef\\xbf\\xbd", "\xef\xbf\xbd"},  // U+FFFD is a character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ascii);
    EXPECT_EQ(printable(c.in, Shown::Ascii), c.ascii);
    EXPECT_EQ(printable(c.in, Shown::Utf8), c.utf8);
  }
}

TEST(Printable, OutputFormatsGetTheirOwnEscapes) {
  EXPECT_EQ(excerpt(std::string(100, '7'), 10), "7777777777...");
  EXPECT_EQ(excerpt(std::string(64, '7')), std::string(64, '7'));  // whole: no "..."
  EXPECT_EQ(excerpt(std::string(65, '7')), std::string(64, '7') + "...");
  EXPECT_EQ(excerpt("12\x1b", 10), "12\\x1b");
  EXPECT_EQ(xml_text("<a href=\"x\">Ann's & co\x01</a>"),
            "&lt;a href=&quot;x&quot;&gt;Ann&apos;s &amp; co\\x01&lt;/a&gt;");
  EXPECT_EQ(trimmed(" \t 616161 \r"), "616161");
  EXPECT_EQ(trimmed(" \t\r "), "");
}

// Nothing in a cell can end it, link, embed or mark up.
TEST(Printable, MarkdownCellsStayText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a|b <i>&\x1b", "a\\|b &lt;i&gt;&amp;\\x1b"},
      {"[x](http://e.example)", "\\[x\\](http\\://e.example)"},
      {"![i](https://e.example/i.png)", "!\\[i\\](https\\://e.example/i.png)"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"see WWW.e.example or a@e.example", "see WWW\\.e.example or a\\@e.example"},
      {"Xeon(R) @ 2.00GHz", "Xeon(R) \\@ 2.00GHz"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_cell(c.in), c.out) << c.in;
}

TEST(Printable, WidthsAsATerminalDrawsThem) {
  const struct {
    std::string text;
    std::size_t width;
  } cases[] = {
      {"node-7", 6},
      {"M\xc3\xbcller", 6},
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},   // two CJK characters
      {"e\xcc\x81", 1},                      // e and a combining acute accent
      {"\xf0\x9f\x98\x80", 2},             // an emoji
      {"\xff", 1},                          // a byte that is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;

  EXPECT_EQ(cut_width("short", 10), "short");
  EXPECT_EQ(cut_width(std::string(12, 'x'), 10), "xxxxxxx...");
  // Wide characters are cut whole, and the result fits.
  const std::string cjk = "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5";
  EXPECT_EQ(cut_width(cjk, 10), "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5...");
  EXPECT_LE(display_width(cut_width(cjk, 10)), 10u);
  // A combining mark stays with its letter.
  EXPECT_EQ(cut_width("abcde\xcc\x81" "fghijkl", 8), "abcde\xcc\x81...");
}

TEST(Printable, LabelsAreBoundedUtf8Text) {
  EXPECT_EQ(label_problem("node 7", 256), std::nullopt);
  EXPECT_EQ(label_problem("M\xc3\xbcller \xe6\x97\xa5", 256), std::nullopt);
  EXPECT_EQ(label_problem(std::string(256, 'x'), 256), std::nullopt);
  const struct {
    std::string label, problem;
  } cases[] = {
      {"", "is empty"},
      {std::string(257, 'x'), "is 257 bytes long; at most 256 are allowed"},
      {"caf\xe9", "is not UTF-8 text (byte 4)"},
      {"a\nb", "holds a control character (\\x0a) at byte 2"},
      {"\x1b[2J", "holds a control character (\\x1b) at byte 1"},
      {"x\xc2\x9b", "holds a control character (\\xc2\\x9b) at byte 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(label_problem(c.label, 256), Problem{c.problem}) << c.label;
}

TEST(WholeNumber, DecimalDigitsOnly) {
  const struct {
    std::string text;
    std::int64_t value;  // -1: not a whole number, -2: out of range
  } cases[] = {
      {"1", 1},       {"12", 12},      {"2147483647", 2147483647},
      {"010", -1},    {"0x10", -1},    {"+5", -1},
      {" 12", -1},    {"12 ", -1},     {"1e3", -1},
      {"", -1},       {"-1", -1},      {"1.5", -1},
      {"0", -2},      {"2147483648", -2}, {"99999999999999999999999", -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const WholeNumber n = parse_whole(c.text, 1, 2147483647);
    if (c.value > 0) {
      EXPECT_FALSE(n.problem.has_value());
      EXPECT_EQ(n.value, c.value);
      continue;
    }
    ASSERT_TRUE(n.problem.has_value());
    EXPECT_NE(n.problem->message.find(c.value == -1 ? "is not a whole number"
                                                    : "is out of range (1 to 2147483647)"),
              std::string::npos)
        << n.problem->message;
  }
}

// The digest a chart or page carries: FNV-1a of 64 bits in 16 hex digits,
// a leading zero kept (a digest written without it would not match).
TEST(Digest, SixteenHexDigitsOfFnv1a) {
  EXPECT_EQ(fnv1a_hex(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a_hex("chart 280\n"), "0f826b40f083a809");
  const std::string stamped = with_digest("chart 280\n");
  EXPECT_EQ(stamped, "chart 280\n<!-- kovel digest: 0f826b40f083a809 -->\n");
  EXPECT_EQ(check_digest(stamped), Stamp::Matches);
  EXPECT_EQ(check_digest("chart 281\n<!-- kovel digest: 0f826b40f083a809 -->\n"), Stamp::Changed);
  EXPECT_EQ(check_digest("chart 280\n"), Stamp::None);
  // A text receipt's own line, and a receipt's JSON with the digest its
  // last member, over the object without it.
  EXPECT_EQ(with_digest("chart 280\n", DigestForm::Line), "chart 280\nkovel digest: 0f826b40f083a809\n");
  EXPECT_EQ(check_digest("chart 280 kovel digest: 0f826b40f083a809\n", DigestForm::Line), Stamp::None);
  EXPECT_EQ(check_digest("chart 280\nkovel digest: 0f826b40f083a809\nA note.\n", DigestForm::Line), Stamp::Changed);
  const std::string object = with_digest("{\"a\":1}\n", DigestForm::Member);
  EXPECT_EQ(object, "{\"a\":1,\"digest\":\"" + fnv1a_hex("{\"a\":1}") + "\"}\n");
  EXPECT_EQ(check_digest(object, DigestForm::Member), Stamp::Matches);
  EXPECT_EQ(check_digest(with_digest("{}", DigestForm::Member), DigestForm::Member), Stamp::Matches);
  for (const auto& [from, to] : {std::pair{"\"a\":1", "\"a\":2"}, std::pair{"\"digest\":\"", "\"digest\": \""}}) {
    std::string edited = object;
    edited.replace(edited.find(from), std::string_view(from).size(), to);
    EXPECT_NE(check_digest(edited, DigestForm::Member), Stamp::Matches) << edited;
  }
  EXPECT_EQ(check_digest("{\"a\":1}\n", DigestForm::Member), Stamp::None);
}

// The digest of the files a solver's run names: SHA-256, checked against
// the standard's own examples, over the lengths where its padding takes
// one block or two.
TEST(Digest, Sha256) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Given piece by piece, in pieces that cross a block's end and fill it
  // exactly, the same digest, by the CPU's SHA instructions where it has
  // them and by the portable code.
  for (const bool portable : {false, true}) {
    for (const std::size_t piece : {1u, 55u, 63u, 64u, 65u, 4096u}) {
      Sha256 digest(portable);
      const std::string a(1000000, 'a');
      for (std::size_t at = 0; at < a.size(); at += piece) digest.add(std::string_view(a).substr(at, piece));
      EXPECT_EQ(digest.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0") << piece;
    }
  }
  // The two agree over every length of padding, bytes of every value.
  std::string bytes;
  for (int i = 0; i < 1000; i++) bytes += static_cast<char>(i * 151 % 256);
  for (std::size_t length = 0; length <= bytes.size(); length += length < 200 ? 1 : 97) {
    Sha256 fast, portable(true);
    fast.add(std::string_view(bytes).substr(0, length));
    portable.add(std::string_view(bytes).substr(0, length));
    EXPECT_EQ(fast.hex(), portable.hex()) << length;
  }
}

// Numbers kovel run takes: seconds with at most one decimal point, bytes
// with a unit, and the UTC times reports carry.
TEST(WholeNumber, SecondsBytesAndTimes) {
  EXPECT_EQ(parse_seconds("427", 0, 100000).value, 427);
  EXPECT_EQ(parse_seconds("0.5", 0, 100000).value, 0.5);
  for (const char* bad : {"", ".5", "5.", "1e3", "-1", "1.2.3", " 5"})
    EXPECT_TRUE(parse_seconds(bad, 0, 100000).problem.has_value()) << bad;
  EXPECT_TRUE(parse_seconds("0", 0, 100000).problem.has_value());
  EXPECT_EQ(parse_bytes("512M").value, 512 << 20);
  EXPECT_EQ(parse_bytes("4G").value, std::int64_t(4) << 30);
  EXPECT_EQ(parse_bytes("1048576").value, 1048576);
  for (const char* bad : {"", "M", "4T", "-4G", "4 G", "0"})
    EXPECT_TRUE(parse_bytes(bad).problem.has_value()) << bad;
  EXPECT_EQ(iso_seconds("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(iso_seconds("2026-12-15T09:32:30Z"), 1797327150);
  EXPECT_EQ(iso_time(*iso_seconds("2024-02-29T23:59:59Z")), "2024-02-29T23:59:59Z");
  for (const char* bad : {"2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2026-12-15 09:32:30Z", "2026-12-15T09:32:30"})
    EXPECT_EQ(iso_seconds(bad), std::nullopt) << bad;
}

}  // namespace
