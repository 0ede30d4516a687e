/*
 * Reads a comparison policy key by key and applies it to reports. make_keys builds one table of
 * rows, each tying a key to its wording, its reader and, for most, the function that echoes it;
 * lookup, error texts, the JSON echo and the Markdown page all work from those rows.
 * set_policy_key runs a row's reader, which changes the Policy and returns nothing, or returns the
 * problem as text. On success it notes where the value came from, for set_by to tell later.
 * decision_of and started_before then judge doubts and start times by the finished policy.
 */
#include "kovel/report/policy.h"

#include <algorithm>
#include <cstdio>

#include "kovel/report/model.h"
#include "kovel/text/escape.h"
#include "kovel/text/input.h"
#include "kovel/text/join.h"

namespace {

using Fault = std::optional<std::string>;

std::string in_quotes(std::string_view text) { return '"' + printable(text, Shown::Utf8) + '"'; }

// What a value is, where it is not what a key wants.
std::string kind_of(const PolicyValue& value) {
  // std::visit needs an overload that fits each alternative of PolicyValue, so a new alternative
  // needs its words here. A truth value is named by its value, giving "must be a quoted text, not
  // true".
  struct {
    std::string operator()(const std::string&) const { return "a quoted text"; }
    std::string operator()(std::int64_t) const { return "a whole number"; }
    std::string operator()(double) const { return "a decimal number"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const PolicyTime& t) const { return t.has_time ? "a date and time" : "a date"; }
    std::string operator()(const PolicyOther& o) const { return o.kind; }
  } kind;
  return std::visit(kind, value);
}

std::string wrong(const PolicyKey& row, const PolicyValue& value) {
  return "must be " + row.wants + ", not " + kind_of(value);
}

// The words of the rows a key takes, quoted and listed as an error names them.
template <class Rows, class Take>
std::string listed(const Rows& rows, const Take& take, const char* last = " or ") {
  std::vector<std::string> words;
  for (const auto& row : rows)
    if (take(row)) words.push_back(in_quotes(row.words));
  // Fewer than two words need no separator before the last one, and back() below must not run on
  // an empty list.
  if (words.size() <= 1) return words.empty() ? std::string() : words[0];
  const std::string end = words.back();
  words.pop_back();
  return join(words) + last + end;
}

// Dereferences without a check, so the table and key must name a row that exists. make_keys must
// not call it, even indirectly: policy_keys is still building its static table then.
const PolicyKey& row_of(std::string_view table, std::string_view key) { return *policy_key(table, key); }

// Why a key is no doubt's, where it is not.
Fault no_doubt(const std::string& key) {
  const std::vector<std::string> keys = doubt_keys();
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return std::nullopt;
  return std::string("not a doubt kovel knows (a warning's code, a mark's field such as edited or copy, "
                     "older-format or checks-not-known)");
}

// Checks the key before the value, so an unknown doubt is reported even when its decision is also
// wrong. A decision whose row has policy_may_name false is refused like an unknown word.
Fault read_decision(const Given& given, const std::string& key, Policy& policy) {
  if (Fault problem = no_doubt(key)) return problem;
  const std::string* said = std::get_if<std::string>(&given.value);
  if (!said) return wrong(row_of("decisions", key), given.value);
  for (const DecisionRow& d : DECISIONS)
    if (d.policy_may_name && *said == d.words) {
      policy.decisions[key] = d.decision;
      return std::nullopt;
    }
  return in_quotes(*said) + " is not one of " +
         listed(DECISIONS, [](const DecisionRow& d) { return d.policy_may_name; }, ", ");
}

// Writes figure only on success, so after a problem the caller's setting is what it was.
Fault read_figure(const Given& given, const PolicyKey& row, Granted& figure) {
  const std::string* said = std::get_if<std::string>(&given.value);
  if (!said) return wrong(row, given.value);
  if (const std::optional<Granted> g = granted_named(*said)) {
    figure = *g;
    return std::nullopt;
  }
  return in_quotes(*said) + " is not one of " + listed(FIGURES, [](const FigureRow&) { return true; }, ", ");
}

Fault read_accepted(const Given& given, const std::string&, Policy& policy) {
  return read_figure(given, row_of("limits", "accepted"), policy.accepted);
}

Fault read_doubtful(const Given& given, const std::string&, Policy& policy) {
  return read_figure(given, row_of("limits", "doubtful"), policy.doubtful);
}

Fault read_doubt_figure(const Given& given, const std::string& key, Policy& policy) {
  if (Fault problem = no_doubt(key)) return problem;
  // Read into a local first, so that a bad value adds no entry to doubt_figures. The starting
  // value is not stored: read_figure replaces it or returns a problem.
  Granted figure = policy.doubtful;
  if (Fault problem = read_figure(given, row_of("limits.doubts", key), figure)) return problem;
  policy.doubt_figures[key] = figure;
  return std::nullopt;
}

// A percentage as --margin takes it: a whole number or a decimal one, or
// the same quoted.
Fault read_margin(const Given& given, const std::string&, Policy& policy) {
  // Numbers are turned back into text so that all three forms pass through parse_percentage and
  // meet the same limits and messages.
  std::string text;
  if (const auto* n = std::get_if<std::int64_t>(&given.value)) text = std::to_string(*n);
  else if (const auto* s = std::get_if<std::string>(&given.value)) text = *s;
  else if (const auto* d = std::get_if<double>(&given.value)) {
    char buffer[32];
    // Six significant digits give 0.1 back as "0.1" and not as the long decimal expansion of the
    // nearest double.
    std::snprintf(buffer, sizeof buffer, "%.6g", *d);
    text = buffer;
  } else {
    return wrong(row_of("words", "margin"), given.value);
  }
  const Percentage p = parse_percentage(text);
  if (p.problem) return p.problem->message;
  // The policy keeps a share, not a percentage: 2 becomes 0.02.
  policy.margin = p.value / 100;
  return std::nullopt;
}

// An earliest start as reports write theirs: a date (its first second), a
// UTC date and time (its fraction of a second kept), or the same quoted.
Fault read_oldest(const Given& given, const std::string&, Policy& policy) {
  // A quoted text that is no UTC time falls through; it is no PolicyTime either, so the error
  // below calls it a quoted text.
  if (const auto* s = std::get_if<std::string>(&given.value); s && is_utc_time(*s)) {
    policy.oldest = *s;
    return std::nullopt;
  }
  const PolicyTime* t = std::get_if<PolicyTime>(&given.value);
  if (!t) return wrong(row_of("reports", "oldest"), given.value);
  // A time without an offset is refused along with a non-zero one, since its place in UTC is
  // unknown. A bare date needs no offset.
  if (t->has_time && (!t->offset_minutes || *t->offset_minutes != 0))
    return std::string("give the time in UTC, ending in Z");
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t->year, t->month, t->day, t->hour, t->minute,
                t->second);
  std::string oldest = text;
  if (t->nanosecond > 0) {
    // The padding to nine digits keeps the leading zeros: 1000 ns gives ".000001000", then
    // ".000001". Trimming stops at a digit other than 0, which exists because nanosecond is above
    // zero.
    std::snprintf(text, sizeof text, ".%09u", static_cast<unsigned>(t->nanosecond));
    std::string fraction = text;
    while (fraction.back() == '0') fraction.pop_back();
    oldest += fraction;
  }
  policy.oldest = oldest + "Z";
  return std::nullopt;
}

// A whole number from 1 to this kovel's format; from the command line, its
// text.
Fault read_min_version(const Given& given, const std::string&, Policy& policy) {
  // Text counts as a number only when it comes from an option; a quoted number in a policy goes on
  // to the type check below and is refused.
  if (const auto* s = std::get_if<std::string>(&given.value); s && given.flag) {
    const WholeNumber n = parse_whole(*s, 1, REPORT_VERSION);
    if (n.problem) return n.problem->message;
    policy.min_version = static_cast<int>(n.value);
    return std::nullopt;
  }
  const auto* n = std::get_if<std::int64_t>(&given.value);
  // The range is checked before the cast, so a 64-bit value too large for an int does not reach
  // it.
  if (!n || *n < 1 || *n > REPORT_VERSION) return wrong(row_of("reports", "min_version"), given.value);
  policy.min_version = static_cast<int>(*n);
  return std::nullopt;
}

// Takes the text as it stands; whether a report bears that label is not checked here.
Fault read_baseline(const Given& given, const std::string&, Policy& policy) {
  const auto* s = std::get_if<std::string>(&given.value);
  if (!s) return wrong(row_of("reports", "baseline"), given.value);
  policy.baseline = *s;
  return std::nullopt;
}

// An unset text is echoed as null, so its key is still present in the JSON.
Document optional_text(const std::optional<std::string>& text) { return text ? Document(*text) : Document(nullptr); }

// The order of the rows is the order of the tables, the echo and the Markdown page. A null key
// matches any key of its table, so a row with a fixed key placed after it in the same table would
// not be found.
std::vector<PolicyKey> make_keys() {
  // The words come from DECISIONS and FIGURES themselves, so the "must be" errors and the page
  // follow when a row there changes.
  const auto decisions = listed(DECISIONS, [](const DecisionRow& d) { return d.policy_may_name; });
  const auto figures = listed(FIGURES, [](const FigureRow&) { return true; });
  return {
      {"decisions", nullptr, "a decision (" + decisions + ")", nullptr, "policy.decisions",
       "what a doubt decides, the doubt named by a warning's code, a mark's field (edited, copy, outlier, "
       "no_cpu_model, label_refused), older-format or checks-not-known; a doubt left out keeps the default's "
       "decision",
       read_decision,
       [](const Policy& p) {
         // Starts as an object so that a policy with no decisions echoes {} and not null.
         Document out = Document::object();
         for (const auto& [key, d] : p.decisions) out[key] = decision_words(d);
         return out;
       }},
      {"limits", "accepted", "a figure (" + figures + ")", nullptr, "policy.granted_accepted",
       "the figure the limits of an accepted report come from; by default median", read_accepted,
       [](const Policy& p) { return Document(granted_words(p.accepted)); }},
      {"limits", "doubtful", "a figure (" + figures + ")", nullptr, "policy.granted_doubtful",
       "the figure the limits of a report accepted with doubts come from; by default fastest", read_doubtful,
       [](const Policy& p) { return Document(granted_words(p.doubtful)); }},
      {"limits.doubts", nullptr, "a figure (" + figures + ")", nullptr, "policy.doubt_figures",
       "a figure of a doubt's own: a report with the doubt is granted no more than it gives, whatever its "
       "decision's figure", read_doubt_figure,
       [](const Policy& p) {
         Document out = Document::object();
         for (const auto& [key, g] : p.doubt_figures) out[key] = granted_words(g);
         return out;
       }},
      {"words", "margin", "a percentage such as 2 or 0.5", "--margin", "words.margin",
       "how far, in percent, a speed may lie from the baseline's and be as fast; by default 2", read_margin},
      {"reports", "oldest", "a date or a UTC time, such as 2026-12-01T00:00:00Z", nullptr, "policy.oldest",
       "the earliest start accepted (a date is its first second): an older calibration is asked to calibrate again",
       read_oldest,
       [](const Policy& p) { return optional_text(p.oldest); }},
      {"reports", "min_version", "a whole number from 1 to " + std::to_string(REPORT_VERSION), "--min-version",
       "policy.min_version", "the oldest format compared: the reports of an older one are left out; by default 1",
       read_min_version, [](const Policy& p) { return Document(p.min_version); }},
      {"reports", "baseline", "a quoted text", "--baseline", "policy.baseline",
       "the label of the report the others are compared with; by default the accepted report of the "
       "middle median", read_baseline,
       [](const Policy& p) { return optional_text(p.baseline); }},
  };
}

}  // namespace

// Built on the first call and unchanged after that, so the row pointers policy_key hands out stay
// valid.
const std::vector<PolicyKey>& policy_keys() {
  static const std::vector<PolicyKey> keys = make_keys();
  return keys;
}

// Returns null for an unknown table or key. In a table whose row has no fixed key it matches any
// key, and the row's reader then refuses one that names no doubt.
const PolicyKey* policy_key(std::string_view table, std::string_view key) {
  for (const PolicyKey& row : policy_keys())
    if (row.table == table && (!row.key || row.key == key)) return &row;
  return nullptr;
}

// Gives each table once, in the order of its first row: decisions, limits, limits.doubts, words,
// reports.
std::vector<std::string> policy_tables() {
  std::vector<std::string> out;
  for (const PolicyKey& row : policy_keys())
    if (std::find(out.begin(), out.end(), row.table) == out.end()) out.push_back(row.table);
  return out;
}

std::vector<std::string> policy_table_keys(std::string_view table) {
  std::vector<std::string> out;
  // The dot keeps out a table whose name merely begins with the same letters. For "limits" the
  // result is accepted, doubtful and doubts; for "limits.doubts" it is DOUBT.
  const std::string within = std::string(table) + ".";
  for (const PolicyKey& row : policy_keys()) {
    const std::string_view name = row.table;
    if (name == table) out.push_back(row.key ? row.key : "DOUBT");
    // A table within it, once.
    else if (name.starts_with(within) && std::find(out.begin(), out.end(), name.substr(within.size())) == out.end())
      out.push_back(std::string(name.substr(within.size())));
  }
  return out;
}

std::optional<std::string> set_policy_key(Policy& policy, const PolicyKey& row, const std::string& key,
                                          const Given& given) {
  // A failed read returns before set_by is touched, so the source on record still belongs to the
  // value in force. When a key is set twice, the later call wins in both.
  if (Fault problem = row.read(given, key, policy)) return problem;
  policy.set_by[std::string(row.table) + "." + key] = given.flag ? given.flag : "the policy's " + key;
  return std::nullopt;
}

std::string set_by(const Policy& policy, const PolicyKey& row, const std::string& key) {
  // Must build the same name as set_policy_key, or the lookup misses. A row with a fixed key may
  // be asked for with an empty key.
  const std::string name = std::string(row.table) + "." + (key.empty() && row.key ? row.key : key);
  const auto found = policy.set_by.find(name);
  if (found != policy.set_by.end()) return found->second;
  // Nothing set the key, so this names where it could be set: "--min-version" for min_version,
  // "reports.oldest" for oldest, which has no option.
  return row.flag ? row.flag : name;
}

Document policy_echo(const Policy& policy) {
  Document out = {{"name", policy.name}};
  for (const PolicyKey& row : policy_keys()) {
    const std::string_view echo = row.echo;
    // Drops the seven characters of "policy.", so "policy.granted_accepted" becomes
    // "granted_accepted". The margin is passed over: its row has no echo function and its path
    // lies outside the policy.
    if (row.echoed && echo.starts_with("policy.")) out[std::string(echo.substr(7))] = row.echoed(policy);
  }
  return out;
}

std::string policy_keys_markdown() {
  std::string out = "| key | its value | the option it mirrors | in the JSON | what it sets |\n|---|---|---|---|---|\n";
  for (const PolicyKey& row : policy_keys()) {
    out += "| `" + std::string(row.table) + "." + (row.key ? row.key : "DOUBT") + "` | " + row.wants + " | ";
    // A key without an option leaves this cell empty, but the separators around it are still
    // written, so the row keeps its five columns.
    if (row.flag) out.append("`").append(row.flag).append("`");
    out += " | `" + std::string(row.echo) + "` | " + row.sets + " |\n";
  }
  return out;
}

// Goes from strongest to weakest: a superseded report stays superseded whatever the policy says,
// then the policy's own choice for the doubt counts, then the defaults below. The cause matters
// only to the default for warnings.
Decision decision_of(const Doubt& doubt, Cause cause, const Policy& policy) {
  if (doubt.kind == Doubt::Kind::Mark && doubt.mark == Mark::Superseded) return Decision::Superseded;
  if (const auto chosen = policy.decisions.find(doubt_key(doubt)); chosen != policy.decisions.end())
    return chosen->second;
  switch (doubt.kind) {
    case Doubt::Kind::OlderFormat:
    case Doubt::Kind::NotKnown: return Decision::AcceptedWithDoubts;
    case Doubt::Kind::Warning:
    // The default turns on whether the contestant can mend the cause: if so, calibrate again; if
    // not, the report is accepted with its doubt.
    case Doubt::Kind::Newer: return mendable_here(cause) ? Decision::CalibrateAgain : Decision::AcceptedWithDoubts;
    case Doubt::Kind::Mark:
      switch (doubt.mark) {
        case Mark::Edited:
        case Mark::LabelRefused: return Decision::Refused;
        // The same measurements from two contestants: which measured them
        // cannot be told, so neither is refused, and both calibrate afresh.
        case Mark::Copy:
        case Mark::LabelClash:
        case Mark::FutureStart: return Decision::CalibrateAgain;
        case Mark::Superseded: return Decision::Superseded;
        // Too few of its model to judge it by: said, and left to the
        // policy; an honest machine of a rare model loses nothing by it.
        case Mark::FewTwins: return Decision::Accepted;
        case Mark::Outlier:
        case Mark::NoCpuModel:
        case Mark::PossibleCopy: return Decision::AcceptedWithDoubts;
      }
  }
  // Reached only by a kind or mark that no case above names.
  return Decision::AcceptedWithDoubts;
}

bool started_before(const std::string& started, const std::string& oldest) {
  // Both begin with YYYY-MM-DDTHH:MM:SS; a start in the same second as an
  // oldest with a fraction is before it.
  const std::string_view whole = std::string_view(oldest).substr(0, 19);
  // Cutting to 19 characters drops the fraction and the Z. The fields have fixed widths and run
  // from year to second, so comparing the text compares the times.
  const std::string_view start = std::string_view(started).substr(0, 19);
  if (start != whole) return start < whole;
  // Within the same second, an oldest of 2026-12-01T00:00:00Z (20 characters) lets the start pass,
  // while 2026-12-01T00:00:00.5Z counts it as before.
  return oldest.size() > 20 && oldest[19] == '.';
}
