// The audit of a report: the warnings it states against those its own
// runs, machine and build imply, by the rules of its own format version
// (a report that leaves one out was changed after calibrate wrote it), and
// the report judged by today's rules wherever its facts allow: what they
// find beyond its own version's, and which checks its format cannot answer.
#pragma once

#include <string>
#include <vector>

#include "kovel/report/model.h"

struct Audit {
  std::vector<Warning> implied;       // today's rules on the report's own data, in kovel's words
  std::vector<Warning> own;           // its own format version's rules, in kovel's words
  std::vector<std::string> codes;     // each code once: its own version's, then those only stated
  std::vector<std::string> unstated;  // its own version's rules imply, but the report leaves out: edited
  std::vector<std::string> newer;     // today's rules find, its own version's do not
  std::vector<std::string> not_known; // today's checks whose facts its format lacks
};

Audit audit(const Report& report);
