// The digest a file kovel writes (a chart, a page, a receipt) carries of
// its own text, so that kovel can tell later whether the file is still as
// it wrote it: 64-bit FNV-1a over every byte before it, written where the
// file's kind has room for it. It tells an edit, not a forgery: anyone can
// compute it.
#pragma once

#include <string>
#include <string_view>

// FNV-1a of the bytes, 64 bits, as 16 lower-case hex digits.
std::string fnv1a_hex(std::string_view bytes);

// Where a file carries its digest.
enum class DigestForm {
  Comment,  // a last line "<!-- kovel digest: 0123456789abcdef -->", over the text before it (XML, HTML)
  Line,     // a last line "kovel digest: 0123456789abcdef", over the text before it (plain text);
            // lines added after it are a change
  // A JSON object written on one line, whose last member is
  // "digest":"0123456789abcdef", over the object as it is without that
  // member, its "}" closing it where the member began.
  Member,
};

// The text with its digest added. For Member, `text` is a JSON object on
// one line, which may end in a line end; the result ends in one.
std::string with_digest(std::string text, DigestForm form = DigestForm::Comment);

// What the digest of a text says of it.
enum class Stamp {
  None,       // no digest where its form puts one
  Matches,    // the text is as it was written
  Changed,    // the text is not what the digest was made of
};
Stamp check_digest(std::string_view text, DigestForm form = DigestForm::Comment);
