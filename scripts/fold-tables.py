#!/usr/bin/python3
"""Makes src/kovel/text/fold_tables.h: how kovel folds each character of a
name to compare names as they look, from the Unicode data itself.

  scripts/fold-tables.py > src/kovel/text/fold_tables.h   the tables
  scripts/fold-tables.py --expect                         each character's fold

Each character folds by full case folding (CaseFolding.txt, as Python's
casefold) and compatibility decomposition first (Python's unicodedata,
Unicode 14.0.0); then each letter once, as the prototype of its capital
that Unicode Technical Standard #39 gives (its confusables, as Debian's
python3-confusable-homoglyphs carries them, with their scripts), case
folded: a letter and its capital always fold alike, and no chain of
look-alikes is followed. A prototype that an ASCII letter or digit stands
for folds as that one; ASCII letters and digits keep their own forms (1
and l stay apart). A dash folds as '-', a decimal digit of any script as
the ASCII digit, and the accents of a letter that folds to an ASCII, Latin
or Greek one fold away (a Cyrillic й keeps its mark: there it makes
another letter).

--expect prints, for every code point, what kovel's fold_text makes of it
alone (its UTF-8 in hex), for the test that holds the tables to this data.
Debian's /usr/bin/python3 runs it, where the package is installed.
"""
import json
import sys
import unicodedata

DATA = "/usr/lib/python3/dist-packages/confusable_homoglyphs/"
SURROGATES = range(0xD800, 0xE000)
# The Hangul syllables decompose by arithmetic (fold.cpp does it), into
# letters the tables fold.
HANGUL_SYLLABLES = range(0xAC00, 0xD7A4)


def load(name):
    with open(DATA + name, encoding="utf-8") as f:
        return json.load(f)


CATEGORIES = load("categories.json")
SCRIPT_NAMES = CATEGORIES["iso_15924_aliases"]
SCRIPT_RANGES = CATEGORIES["code_points_ranges"]
CONFUSABLES = load("confusables.json")


def script(cp):
    lo, hi = 0, len(SCRIPT_RANGES) - 1
    while lo <= hi:
        mid = (lo + hi) // 2
        start, end, alias, _ = SCRIPT_RANGES[mid]
        if cp < start:
            hi = mid - 1
        elif cp > end:
            lo = mid + 1
        else:
            return SCRIPT_NAMES[alias]
    return "UNKNOWN"


def is_mark(ch):
    return unicodedata.category(ch) in ("Mn", "Mc", "Me")


def takes_off_accents(letter, folded):
    """Whether the accents on a letter fold away: where it is a Latin or
    Greek letter, or folds to an ASCII letter or digit (a Cyrillic ё as ë,
    for they look alike); a Cyrillic й keeps its mark, which makes another
    letter."""
    return script(ord(letter)) in ("LATIN", "GREEK") or folded.isascii() and folded.isalnum()


def prototypes():
    """Each character's prototype, as Unicode Technical Standard #39 maps it
    (its confusables.txt, which Debian's package carries both ways: each
    source with its prototype, and each prototype with its sources). A
    source has one prototype and no prototype is a source, so each group is
    a star around its prototype; a sequence is only ever a prototype. Of a
    group of two characters the prototype cannot be told: the ASCII one, or
    else the one of the lower code point, stands for both, which folds the
    two alike all the same."""
    neighbours = {}
    for ch, others in CONFUSABLES.items():
        for o in others:
            neighbours.setdefault(ch, set()).add(o["c"])
            neighbours.setdefault(o["c"], set()).add(ch)
    out = {}
    for ch, near in neighbours.items():
        if len(ch) != 1 or len(near) != 1:
            continue
        (other,) = near
        if len(other) != 1 or len(neighbours[other]) > 1:
            out[ch] = other
        elif not ch.isascii() and (other.isascii() or other < ch):
            out[ch] = other
    return out, {ch for ch in neighbours if len(ch) == 1}


# Each source's prototype, and every character that has look-alikes at all.
PROTOTYPES, LOOKS_ALIKE = prototypes()

# The ASCII letters and digits that stand for each prototype: itself where it
# is one, and those whose own prototype it is (I and 1 for l).
ASCII_FOR = {}
for c in sorted("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"):
    ASCII_FOR.setdefault(PROTOTYPES.get(c, c), []).append(c)


def stand_in(prototype, capital):
    """The ASCII letter or digit a prototype stands as, where one does (a
    letter before a digit, of the character's own case first); else the
    prototype."""
    found = sorted(ASCII_FOR.get(prototype, []), key=lambda c: (not c.isalpha(), c.isupper() != capital, c))
    return found[0] if found else prototype


def fold_letter(x):
    """One character, already case folded and decomposed (not a mark): a
    dash as '-', a decimal digit of any script as the ASCII digit, an ASCII
    character as it is; any other as the prototype of its capital where its
    capital has look-alikes, else as its own, case folded. The capital's
    first, so that a letter and its capital always fold alike and a small
    letter's look-alike that its capital does not share (σ and o, γ and y)
    is not followed; one step only, never a chain of look-alikes."""
    if unicodedata.category(x) == "Pd" or x == "\u2212":
        return "-"
    if unicodedata.decimal(x, None) is not None and not x.isascii():
        return str(unicodedata.decimal(x))
    if x.isascii():
        return x
    capital = x.upper() if len(x.upper()) == 1 else x
    if capital in LOOKS_ALIKE:
        prototype = stand_in(PROTOTYPES.get(capital, capital), True)
    else:
        prototype = stand_in(PROTOTYPES.get(x, x), x.isupper())
    return unicodedata.normalize("NFKD", unicodedata.normalize("NFKD", prototype).casefold())


def folded_letters(cp):
    """A character's letters, each with its fold and whether the marks after
    it fold away: full case folding (CaseFolding.txt) and compatibility
    decomposition first, then each letter folded once."""
    out = []
    for x in unicodedata.normalize("NFKD", unicodedata.normalize("NFKD", chr(cp)).casefold()):
        if is_mark(x):
            out.append((x, None))
            continue
        folded = fold_letter(x)
        bases = [y for y in folded if not is_mark(y)]
        drops = takes_off_accents(x, bases[-1]) if bases else False
        out.append((folded, drops))
    return out


def fold_char(cp):
    """A character's fold: its letters folded, and the accents on them
    dropped where they fold away."""
    out = []
    drop = False
    for folded, drops in folded_letters(cp):
        if drops is None:  # a mark of the character's own decomposition
            if not drop:
                out.append(folded)
            continue
        drop = drops
        out.extend(y for y in folded if not (drop and is_mark(y)))
    return "".join(out)


def drops_accents(ch):
    """Whether the marks after this character fold away: those after its
    last letter."""
    letters = [drops for _, drops in folded_letters(ord(ch)) if drops is not None]
    return bool(letters) and letters[-1]


def is_space(cp):
    return cp in (0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2800) or unicodedata.category(chr(cp)) in ("Zs", "Zl", "Zp")


def ranges(cps):
    out = []
    for cp in cps:
        if out and out[-1][1] == cp - 1:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def every_code_point():
    return (cp for cp in range(0x110000) if cp not in SURROGATES)


def tables():
    entries, pool = [], []
    for cp in every_code_point():
        if is_format(cp) or is_space(cp) or is_mark(chr(cp)) or cp in HANGUL_SYLLABLES:
            continue
        folded = fold_char(cp)
        if folded == chr(cp):
            continue
        entries.append((cp, len(pool), len(folded)))
        pool.extend(ord(c) for c in folded)
    marks = ranges(cp for cp in every_code_point() if is_mark(chr(cp)))
    spaces = ranges(cp for cp in every_code_point() if is_space(cp))
    accents = ranges(cp for cp in every_code_point() if drops_accents(chr(cp)))
    return entries, pool, marks, spaces, accents


def write_tables():
    entries, pool, marks, spaces, accents = tables()
    w = sys.stdout.write
    w("// How kovel folds each character of a name to compare names as they look.\n")
    w("// Made by scripts/fold-tables.py from the Unicode data, version %s\n" % unicodedata.unidata_version)
    w("// (Python's unicodedata), and the confusables of Unicode Technical\n")
    w("// Standard #39 as Debian's python3-confusable-homoglyphs carries them;\n")
    w("// do not edit it. The fold_table test holds it to that data.\n")
    w("#pragma once\n\n#include <cstdint>\n\nnamespace fold_tables {\n\n")
    w("inline constexpr char UNICODE_VERSION[] = \"%s\";\n\n" % unicodedata.unidata_version)
    w("// A character that folds to other characters: FOLDED[offset], length\n")
    w("// of them. Sorted by code point.\n")
    w("struct Entry {\n  char32_t cp;\n  std::uint32_t offset : 24;\n  std::uint32_t length : 8;\n};\n")
    w("inline constexpr Entry ENTRIES[] = {\n")
    for i in range(0, len(entries), 4):
        w("    " + " ".join("{0x%x, %d, %d}," % e for e in entries[i:i + 4]) + "\n")
    w("};\n\ninline constexpr char32_t FOLDED[] = {\n")
    for i in range(0, len(pool), 12):
        w("    " + " ".join("0x%x," % c for c in pool[i:i + 12]) + "\n")
    w("};\n\n")
    for name, what, rs in (("MARKS", "The combining marks", marks),
                           ("SPACES", "What shows as a space or breaks a line", spaces),
                           ("ACCENTS_FOLD", "The letters whose accents fold away: Latin and Greek", accents)):
        w("// %s, as ranges of code points.\n" % what)
        w("inline constexpr char32_t %s[][2] = {\n" % name)
        for i in range(0, len(rs), 6):
            w("    " + " ".join("{0x%x, 0x%x}," % tuple(r) for r in rs[i:i + 6]) + "\n")
        w("};\n\n")
    w("}  // namespace fold_tables\n")


# kovel's invisible characters (is_format_char in utf8.cpp), which a name
# drops: the format characters and the other default-ignorable code points.
FORMAT = [(0x00AD, 0x00AD), (0x034F, 0x034F), (0x0600, 0x0605), (0x061C, 0x061C), (0x06DD, 0x06DD),
          (0x070F, 0x070F), (0x08E2, 0x08E2), (0x115F, 0x1160), (0x17B4, 0x17B5), (0x180B, 0x180F),
          (0x200B, 0x200F), (0x202A, 0x202E), (0x2060, 0x206F), (0x3164, 0x3164), (0xFE00, 0xFE0F),
          (0xFEFF, 0xFEFF), (0xFFA0, 0xFFA0), (0xFFF0, 0xFFFB), (0x110BD, 0x110BD), (0x110CD, 0x110CD),
          (0x13430, 0x1343F), (0x1BCA0, 0x1BCA3), (0x1D173, 0x1D17A), (0xE0000, 0xE0FFF)]


def is_format(cp):
    return any(lo <= cp <= hi for lo, hi in FORMAT)


def expected_fold(cp):
    """What fold_text makes of the one character: a space or a character
    that is dropped is nothing; a mark with no letter before it stays."""
    if is_format(cp) or is_space(cp):
        return ""
    if is_mark(chr(cp)):
        return chr(cp)
    return fold_char(cp)


def write_expectations():
    out = sys.stdout
    for cp in every_code_point():
        out.write("%x\t%s\n" % (cp, expected_fold(cp).encode("utf-8").hex()))


if __name__ == "__main__":
    if sys.argv[1:] == ["--expect"]:
        write_expectations()
    elif sys.argv[1:] == []:
        write_tables()
    else:
        sys.exit("usage: fold-tables.py [--expect]")
