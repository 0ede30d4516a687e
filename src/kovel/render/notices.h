// What compare tells on standard error beside its output, in words: labels
// and CPU models that are shared or look alike, labels calibrate refuses,
// reports outside every CPU group, an edited report, and why a baseline
// cannot be found or is doubtful. Every outside text is escaped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kovel/report/comparison.h"

// The notices on the rows of a comparison, each a line without "kovel: ".
std::vector<std::string> comparison_notices(const std::vector<CompareRow>& rows);

// A report whose stated warnings leave out some that its own data imply.
std::string edited_notice(const CompareRow& row);

// A second name of a report already read.
std::string same_file_notice(const std::string& file, const std::string& first);

// --baseline names a label no report has (of up to this many reports, their
// labels are named; of more, the few nearest what was typed), one several
// reports share, or one of a report left out; the baseline chosen by
// default has doubts of its own.
inline constexpr std::size_t BASELINE_LABELS_LISTED = 8;
std::string no_baseline_message(const std::string& label, const std::vector<CompareRow>& rows);
std::string refused_baseline_message(const Rejected& report);
std::string shared_baseline_message(const std::string& label, const std::vector<std::string>& files);
std::string doubtful_baseline_notice(const CompareRow& baseline);

// A report as the messages on receipts name it: its label quoted, whole,
// and its file.
std::string named_report(const std::string& label, const std::string& file);

// Reports (each as named_report names it) whose labels would give their
// receipts one file `name`: theirs are withheld.
std::string receipt_clash_message(const std::vector<std::string>& reports, const std::string& name);
