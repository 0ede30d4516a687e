// An organiser's policy: which doubt decides what, which figure the
// granted limits come from, how old a calibration or a format may be, the
// baseline and the margin of the words. Each key is described once, by its
// row in policy_keys(): its table and key, what its value must be, its
// reader, the option of compare it mirrors and its field in the JSON's
// echo. The TOML file (commands/policy.cpp) and the command line are read
// by looping over the rows, into one Policy, the command line's options
// last, so that an option given wins over the policy's key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovel/report/decision.h"
#include "kovel/report/schema.h"
#include "kovel/report/verdict.h"

struct Policy {
  std::string name = "default";  // what the outputs call it: "default", or the policy's file
  // The decision of a doubt, by its key (doubt_key); a key not there takes
  // the default: a mark of a forged or copied report refuses it; a warning
  // the contestant can mend asks for a new calibration; every other doubt
  // accepts with doubts.
  std::map<std::string, Decision> decisions = {};
  Granted accepted = Granted::Median;   // for a report without doubt
  Granted doubtful = Granted::Fastest;  // for one accepted with doubts
  // A figure of its own for a doubt, by its key: a report with the doubt
  // is granted no more than it gives.
  std::map<std::string, Granted> doubt_figures = {};
  std::optional<std::string> oldest = std::nullopt;    // the earliest start accepted, UTC, as given
  std::optional<std::string> baseline = std::nullopt;  // the baseline's label
  int min_version = 1;                                 // reports of an older format are left out
  double margin = PRECISION_LIMIT;                     // within it of the baseline's speed, as fast
  // What set each key given, as a message names it ("--min-version", "the
  // policy's min_version"), by "table.key".
  std::map<std::string, std::string> set_by = {};
};

// A value as a policy's TOML or the command line gives it: a text, a whole
// number, a decimal one, true or false, a date or a date and time, or
// something no key takes (a list, a table, a time of day).
struct PolicyTime {
  int year = 0, month = 0, day = 0;
  bool has_time = false;
  int hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  std::optional<int> offset_minutes = std::nullopt;  // where the time names its offset from UTC
};
struct PolicyOther {
  const char* kind;  // "a list", "a table", "a time of day"
};
using PolicyValue = std::variant<std::string, std::int64_t, double, bool, PolicyTime, PolicyOther>;

// A value and where it was given: by an option of the command line (its
// text), or by the policy.
struct Given {
  PolicyValue value;
  const char* flag = nullptr;
};

struct PolicyKey {
  const char* table;  // "limits"
  const char* key;    // "accepted"; nullptr where the key is any doubt's (doubt_key)
  std::string wants;  // what its value must be, in words
  const char* flag;   // the option of compare it mirrors, which wins where given, or nullptr
  const char* echo;   // where the JSON of compare echoes it: "policy.granted_accepted"
  std::string sets;   // what it sets, in words, for the docs
  // Reads the value of `key` (the row's, or the doubt's) into the policy;
  // what is wrong with it where it cannot, naming the value.
  std::optional<std::string> (*read)(const Given& given, const std::string& key, Policy& policy);
  // Its value as the JSON's policy echoes it, where its echo is there.
  Document (*echoed)(const Policy& policy) = nullptr;
};

// Every key, table by table, in the order the docs list them.
const std::vector<PolicyKey>& policy_keys();

// The row that reads `key` of `table`; nothing where the table has no such key.
const PolicyKey* policy_key(std::string_view table, std::string_view key);

// The tables a policy has, in order, and the keys of one (those of any
// doubt as "DOUBT"), as the refusals of an unknown one list them.
std::vector<std::string> policy_tables();
std::vector<std::string> policy_table_keys(std::string_view table);

// Sets `key` of the row from a value, recording what set it; what is wrong
// with the value where it cannot.
std::optional<std::string> set_policy_key(Policy& policy, const PolicyKey& row, const std::string& key,
                                          const Given& given);

// What set a key (its option, or the policy's key), as a message names it;
// its option where nothing did. `key` names the doubt of a row that takes
// any doubt's.
std::string set_by(const Policy& policy, const PolicyKey& row, const std::string& key = {});

// The policy as the JSON of compare echoes it: its name and each key
// whose echo is in "policy.".
Document policy_echo(const Policy& policy);

// The table of keys docs/compare.md shows, in Markdown.
std::string policy_keys_markdown();

// What a policy decides for one doubt, whose warning has `cause`.
Decision decision_of(const Doubt& doubt, Cause cause, const Policy& policy);

// Whether a calibration that started at `started` (a UTC time of whole
// seconds) started before `oldest` (one that may have a fraction of a
// second).
bool started_before(const std::string& started, const std::string& oldest);
