#!/usr/bin/python3
"""Makes src/kovel/text/fold_tables.h: how kovel folds each character of a
name to compare names as they look, from the Unicode data itself.

  scripts/fold-tables.py > src/kovel/text/fold_tables.h   the tables
  scripts/fold-tables.py --expect                         each character's fold

Each character folds by full case folding and compatibility decomposition
(Python's unicodedata, Unicode 14.0.0), its accents dropped where it is a
Latin or Greek letter (a Cyrillic й or ё keeps its mark: there it makes
another letter), a dash as '-', a decimal digit of any script as the ASCII
digit, and a letter that looks like an ASCII one as that letter (the
confusables of Unicode Technical Standard #39, as Debian's
python3-confusable-homoglyphs carries them, with their scripts). ASCII
letters and digits keep their own forms: 1 and l stay apart.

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


def drops_accents(ch):
    """Whether the accents on a letter fold away: Latin and Greek letters,
    and what decomposes to one (a fullwidth or mathematical letter)."""
    base = unicodedata.normalize("NFKD", ch)[:1] or ch
    return base.isascii() and base.isalnum() or script(ord(base)) in ("LATIN", "GREEK")


def look_alikes():
    """What each non-ASCII character that looks like an ASCII letter or
    digit compares as. Unicode's confusables come in groups of look-alikes
    (case by case: Greek capital Nu looks like N, its small letter like v).
    A character stands as the ASCII letter or digit of its own group (a
    letter before a digit, of its own case first); else as that of the
    group of its other case (Cyrillic к as К's K); else as that of the
    other case of one of its group (a small capital as its Cherokee twin's
    capital). Groups with no ASCII look-alike are left as they are: folded
    by case alone, a letter and its capital stay one."""
    parent = {}

    def find(x):
        parent.setdefault(x, x)
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for ch, others in CONFUSABLES.items():
        if len(ch) == 1:
            for o in others:
                if len(o["c"]) == 1:
                    parent[find(ch)] = find(o["c"])
    members = {}
    for ch in list(parent):
        members.setdefault(find(ch), []).append(ch)
    groups = {ch: sorted(members[find(ch)]) for ch in parent}

    def ascii_of(ch):
        upper = "CAPITAL" in unicodedata.name(ch, "")
        found = [c for c in groups.get(ch, []) if c.isascii() and c.isalnum()]
        found.sort(key=lambda c: (not c.isalpha(), c.isupper() != upper, c))
        return found[0] if found else None

    def cases(ch):
        return [c for c in (ch, ch.casefold(), ch.upper()) if len(c) == 1]

    out = {}
    for ch, group in groups.items():
        if ch.isascii():
            continue
        stand = next((a for c in cases(ch) if (a := ascii_of(c))), None)
        if stand is None:
            stand = next((a for m in group for c in cases(m) if (a := ascii_of(c))), None)
        if stand is not None:
            out[ch] = stand
    return out


LOOK_ALIKES = look_alikes()


def step(ch):
    """One character folded once: a dash, a digit or a look-alike of its
    compatibility decomposition replaced, then its case folded. Marks stay
    where the letter is not Latin or Greek."""
    drops = drops_accents(ch)
    replaced = []
    for x in unicodedata.normalize("NFKD", ch):
        if is_mark(x):
            pass
        elif unicodedata.category(x) == "Pd" or x == "\u2212":
            x = "-"
        elif unicodedata.decimal(x, None) is not None and not x.isascii():
            x = str(unicodedata.decimal(x))
        elif not x.isascii():
            x = LOOK_ALIKES.get(x, x)
        replaced.append(x)
    folded = unicodedata.normalize("NFKD", "".join(replaced).casefold())
    return [x for x in folded if not (drops and is_mark(x))]


def fold_char(cp):
    """A character's fold: folded again until nothing changes (a look-alike
    may be a capital, or decompose further); a mark kept stays."""
    chars = [chr(cp)]
    for _ in range(8):
        folded = []
        for ch in chars:
            folded.extend([ch] if is_mark(ch) else step(ch))
        if folded == chars:
            break
        chars = folded
    return "".join(chars)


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
