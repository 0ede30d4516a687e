// What compare tells on standard error beside its output, in words: labels
// and CPU models that are shared or look alike, labels calibrate refuses,
// reports outside every CPU group, an edited report, and why a baseline
// cannot be found or is doubtful. Every outside text is escaped.
#pragma once

#include <string>
#include <vector>

#include "kovel/report/comparison.h"

// The notices on the rows of a comparison, each a line without "kovel: ".
std::vector<std::string> comparison_notices(const std::vector<CompareRow>& rows);

// A report whose stated warnings leave out some that its own data imply.
std::string edited_notice(const CompareRow& row);

// A second name of a report already read.
std::string same_file_notice(const std::string& file, const std::string& first);

// --baseline names a label no report has, or one several reports share;
// the baseline chosen by default has doubts of its own.
std::string no_baseline_message(const std::string& label, const std::vector<CompareRow>& rows);
std::string shared_baseline_message(const std::string& label, const std::vector<std::string>& files);
std::string doubtful_baseline_notice(const CompareRow& baseline);
