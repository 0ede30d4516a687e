/*
 * Fills a Policy from TOML text. read_policy parses the text, accepts the top-level tables that
 * policy_tables() names and passes each to read_table, which finds a key's row and has
 * set_policy_key store the value that value_of converted. The first thing refused ends the
 * reading: its message is thrown as a Bad, caught in read_policy and returned as text.
 */
#include "kovel/commands/policy.h"

#include <algorithm>

#include "kovel/text/join.h"

// toml++ compiled into this file alone, without exceptions: a parse error
// is a value to report.
#define TOML_HEADER_ONLY 1
// Must stand before the include: it makes toml::parse return a result that tests false on an
// error, which read_policy relies on.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace {

struct Bad {
  std::string message;
};

std::string where(const toml::node& node) {
  return " (line " + std::to_string(node.source().begin.line) + ")";
}

PolicyTime time_of(const toml::date& d) { return {.year = d.year, .month = d.month, .day = d.day}; }

// A TOML value as the policy's keys read it.
PolicyValue value_of(const toml::node& node) {
  // Each as_ call gives null for a value of another type, so 2 arrives as an integer and 2.0 as a
  // floating-point number.
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* n = node.as_integer()) return n->get();
  if (const auto* d = node.as_floating_point()) return d->get();
  if (const auto* b = node.as_boolean()) return b->get();
  if (const auto* d = node.as_date()) return time_of(d->get());
  if (const auto* dt = node.as_date_time()) {
    const toml::date_time& t = dt->get();
    PolicyTime out = time_of(t.date);
    out.has_time = true;
    out.hour = t.time.hour, out.minute = t.time.minute, out.second = t.time.second;
    out.nanosecond = t.time.nanosecond;
    // Z gives 0 and +01:30 gives 90; a date-time without an offset leaves offset_minutes as it
    // was.
    if (t.offset) out.offset_minutes = t.offset->minutes;
    return out;
  }
  if (node.is_time()) return PolicyOther{"a time of day"};
  if (node.is_array()) return PolicyOther{"a list"};
  return PolicyOther{"a table"};
}

void read_table(const toml::table& table, const std::string& name, Policy& policy) {
  const std::vector<std::string> tables = policy_tables();
  for (const auto& [key, node] : table) {
    const std::string k(key.str());
    // A table within it, such as [limits.doubts].
    if (const toml::table* within = node.as_table();
        within && std::find(tables.begin(), tables.end(), name + "." + k) != tables.end()) {
      read_table(*within, name + "." + k, policy);
      continue;
    }
    // A nested table that policy_tables() does not name also comes here and is looked up as a
    // plain key.
    const PolicyKey* row = policy_key(name, k);
    if (!row)
      throw Bad{name + "." + k + ": not a setting of the " + name + " (" + join(policy_table_keys(name)) + ")" +
                where(node)};
    if (const auto problem = set_policy_key(policy, *row, k, Given{value_of(node)}))
      throw Bad{name + "." + k + ": " + *problem + where(node)};
  }
}

}  // namespace

std::optional<std::string> read_policy(const std::string& text, const std::string& name, Policy& policy) {
  toml::parse_result parsed = toml::parse(std::string_view(text), std::string_view(name));
  if (!parsed)
    return "not TOML: " + std::string(parsed.error().description()) + " (line " +
           std::to_string(parsed.error().source().begin.line) + ")";
  // Set only once the text parses. A refusal further on leaves the keys already read in policy, so
  // its contents count only when nothing is returned.
  policy.name = name;
  // A dotted name such as limits.doubts is left to read_table, which meets it inside limits.
  std::vector<std::string> tables;  // those of the top
  for (const std::string& t : policy_tables())
    if (t.find('.') == std::string::npos) tables.push_back(t);
  try {
    for (const auto& [key, node] : parsed.table()) {
      const std::string section(key.str());
      if (std::find(tables.begin(), tables.end(), section) == tables.end())
        throw Bad{section + ": not a part of a policy (" + join(tables) + ")" + where(node)};
      const toml::table* table = node.as_table();
      if (!table) throw Bad{section + ": must be a table, [" + section + "]" + where(node)};
      read_table(*table, section, policy);
    }
  } catch (const Bad& bad) {
    return bad.message;
  }
  return std::nullopt;
}
