// An organiser's policy for compare, read from a small TOML file:
//
//   [decisions]              # a doubt's key = what it decides
//   huge-pages-always = "accepted with doubts"
//   [limits]                 # the figure granted limits come from
//   accepted = "median"      # median, fast-end, model-median or fastest
//   doubtful = "fastest"
//   [words]
//   margin = 2               # as --margin: as fast within 2 % of the baseline
//   [reports]
//   oldest = 2026-12-01T00:00:00Z   # the earliest start accepted (UTC)
//   min_version = 4                 # as --min-version
//   baseline = "node-a"             # as --baseline
//
// Each table and key is one of report/policy.h's rows. Anything it does not
// know (a table, a key, a doubt, a decision, a figure, a value of another
// type) is refused with its name and line, so that a typing error never
// passes for a policy.
#pragma once

#include <optional>
#include <string>

#include "kovel/report/policy.h"

// Reads the policy in `text` into `policy`, which takes `name` in every
// output; what is wrong with it where it cannot, naming the key and its
// line.
std::optional<std::string> read_policy(const std::string& text, const std::string& name, Policy& policy);
