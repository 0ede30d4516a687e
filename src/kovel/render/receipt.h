// A contestant's receipt: what the organiser's policy decided for one
// report, why, the limits granted and what to do next; in words, and as
// JSON for the organiser's own scripts (compare --receipts).
#pragma once

#include <string>

#include "kovel/report/comparison.h"

// The JSON receipt's format version.
inline constexpr int RECEIPT_VERSION = 1;

// A file name for a label's receipts, safe on every file system: ASCII
// letters, digits, '-', '_' and '.' kept, every other run of bytes one
// '_', no leading '.', at most 100 bytes, and the names Windows keeps for
// devices (CON, NUL, COM1...) given a '_' first; "report" for a label that
// keeps nothing. Two labels may give one name; compare refuses that.
std::string receipt_name(const std::string& label);

// The receipt in words (its first line RECEIPT_HEADING and the label), and
// as JSON. Only for a report that is decided, not a superseded one.
std::string receipt_text(const Comparison& comparison, const CompareRow& row);
std::string receipt_json(const Comparison& comparison, const CompareRow& row);
