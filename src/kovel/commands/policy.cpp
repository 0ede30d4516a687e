#include "kovel/commands/policy.h"

#include <algorithm>
#include <cstdio>

#include "kovel/report/model.h"
#include "kovel/report/schema.h"
#include "kovel/text/input.h"
#include "kovel/text/join.h"

// toml++ compiled into this file alone, without exceptions: a parse error
// is a value to report.
#define TOML_HEADER_ONLY 1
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

// A text value, or what it should have been.
std::string text_of(const toml::node& node, const std::string& key) {
  if (const auto s = node.value<std::string>()) return *s;
  throw Bad{key + ": must be a quoted text" + where(node)};
}

template <class T>
T one_of(const toml::node& node, const std::string& key, const std::vector<std::pair<const char*, T>>& words) {
  const std::string said = text_of(node, key);
  for (const auto& [word, value] : words)
    if (said == word) return value;
  std::vector<std::string> known;
  for (const auto& [word, value] : words) known.push_back(std::string("\"") + word + "\"");
  throw Bad{key + ": \"" + said + "\" is not one of " + join(known) + where(node)};
}

// An earliest start as reports write theirs: a TOML date or UTC date-time,
// or the same in quotes.
std::string oldest_of(const toml::node& node) {
  char text[32];
  if (const auto d = node.value<toml::date>()) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00Z", int(d->year), int(d->month), int(d->day));
    return text;
  }
  if (const auto t = node.value<toml::date_time>()) {
    if (!t->offset || t->offset->minutes != 0)
      throw Bad{"reports.oldest: give the time in UTC, ending in Z" + where(node)};
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", int(t->date.year), int(t->date.month),
                  int(t->date.day), int(t->time.hour), int(t->time.minute), int(t->time.second));
    return text;
  }
  if (const auto s = node.value<std::string>(); s && is_utc_time(*s)) return *s;
  throw Bad{"reports.oldest: must be a date or a UTC time, such as 2026-12-01T00:00:00Z" + where(node)};
}

void read_decisions(const toml::table& table, Policy& policy) {
  const std::vector<std::string> keys = doubt_keys();
  std::vector<std::pair<const char*, Decision>> decisions;
  for (const Decision d : {Decision::Accepted, Decision::AcceptedWithDoubts, Decision::CalibrateAgain, Decision::Refused})
    decisions.emplace_back(decision_words(d), d);
  for (const auto& [key, node] : table) {
    const std::string name(key.str());
    if (std::find(keys.begin(), keys.end(), name) == keys.end())
      throw Bad{"decisions." + name + ": not a doubt kovel knows (a warning's code, a mark's field such as "
                "edited or copy, older-format or checks-not-known)" + where(node)};
    policy.decisions[name] = one_of(node, "decisions." + name, decisions);
  }
}

void read_limits(const toml::table& table, Policy& policy) {
  std::vector<std::pair<const char*, Granted>> figures;
  for (const Granted g : {Granted::Median, Granted::FastEnd, Granted::ModelMedian, Granted::Fastest})
    figures.emplace_back(granted_words(g), g);
  for (const auto& [key, node] : table) {
    const std::string name(key.str());
    if (name == "accepted") policy.accepted = one_of(node, "limits.accepted", figures);
    else if (name == "doubtful") policy.doubtful = one_of(node, "limits.doubtful", figures);
    else throw Bad{"limits." + name + ": not a setting of the limits (accepted, doubtful)" + where(node)};
  }
}

void read_reports(const toml::table& table, PolicyFile& file) {
  for (const auto& [key, node] : table) {
    const std::string name(key.str());
    if (name == "oldest") {
      file.policy.oldest = oldest_of(node);
    } else if (name == "min_version") {
      const auto n = node.value<std::int64_t>();
      if (!n || *n < 1 || *n > REPORT_VERSION)
        throw Bad{"reports.min_version: must be a whole number from 1 to " + std::to_string(REPORT_VERSION) +
                  where(node)};
      file.min_version = static_cast<int>(*n);
    } else if (name == "baseline") {
      file.policy.baseline = text_of(node, "reports.baseline");
    } else {
      throw Bad{"reports." + name + ": not a setting of the reports (oldest, min_version, baseline)" + where(node)};
    }
  }
}

void read_words(const toml::table& table, PolicyFile& file) {
  for (const auto& [key, node] : table) {
    const std::string name(key.str());
    if (name != "margin") throw Bad{"words." + name + ": not a setting of the words (margin)" + where(node)};
    // A percentage as --margin takes it: a whole number or a decimal one.
    std::string text;
    if (const auto n = node.value_exact<std::int64_t>()) text = std::to_string(*n);
    else if (const auto s = node.value<std::string>()) text = *s;
    else if (const auto d = node.value_exact<double>()) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.6g", *d);
      text = buffer;
    }
    const Percentage p = parse_percentage(text);
    if (p.problem) throw Bad{"words.margin: " + p.problem->message + where(node)};
    file.margin = p.value / 100;
  }
}

}  // namespace

std::variant<PolicyFile, std::string> read_policy(const std::string& text, const std::string& name) {
  toml::parse_result parsed = toml::parse(std::string_view(text), std::string_view(name));
  if (!parsed)
    return "not TOML: " + std::string(parsed.error().description()) + " (line " +
           std::to_string(parsed.error().source().begin.line) + ")";
  PolicyFile file;
  file.policy.name = name;
  try {
    for (const auto& [key, node] : parsed.table()) {
      const std::string section(key.str());
      const toml::table* table = node.as_table();
      if (section != "decisions" && section != "limits" && section != "words" && section != "reports")
        throw Bad{section + ": not a part of a policy (decisions, limits, words, reports)" + where(node)};
      if (!table) throw Bad{section + ": must be a table, [" + section + "]" + where(node)};
      if (section == "decisions") read_decisions(*table, file.policy);
      if (section == "limits") read_limits(*table, file.policy);
      if (section == "words") read_words(*table, file);
      if (section == "reports") read_reports(*table, file);
    }
  } catch (const Bad& bad) {
    return bad.message;
  }
  return file;
}
