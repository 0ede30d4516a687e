// A contestant's receipt in words: what the organiser's policy decided for
// one report, why, the limits granted and what to do next (compare
// --receipts); and the receipt (report/receipt.h) with those words, for
// its JSON.
#pragma once

#include <string>

#include "kovel/report/comparison.h"
#include "kovel/report/receipt.h"

// The receipt of a decided report (not a superseded one), its file named
// as the comparison names it.
Receipt make_receipt(const Comparison& comparison, const CompareRow& row);

// The receipt in words, its first line RECEIPT_HEADING and the label.
std::string receipt_text(const Comparison& comparison, const CompareRow& row);

// A receipt's JSON in words, as show explains it: whom it is for, the
// decision and what it means, why, the limits granted and from which
// figure, what to do next and what it replaces.
std::string receipt_shown(const std::string& file, const Receipt& receipt);

// The receipt of a report left out, for its label where its text names
// one, else for its file's name (without its folders and ".json"), and the
// same in words.
Receipt left_out_receipt(const Comparison& comparison, const Rejected& report);
std::string left_out_text(const Comparison& comparison, const Rejected& report);
