/*
 * Writes a receipt as JSON closed by a digest, reads one back, and looks up the limit it grants.
 * Reading goes from the parse to the format, version and digest, then to unknown members, then
 * field by field. The helpers throw Bad at the first fault, and read_receipt catches it and
 * returns its message as the text side of the variant. The decision has to be read before the
 * start and the granted figures, because it settles whether those may be null. granted_seconds
 * ties a receipt to one report before it gives a limit.
 */
#include "kovel/report/receipt.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "driver/benchmark_definition.h"
#include "kovel/report/figures.h"
#include "kovel/report/json_reader.h"
#include "kovel/report/schema.h"
#include "kovel/report/write.h"
#include "kovel/text/digest.h"
#include "kovel/text/escape.h"
#include "kovel/text/numbers.h"

namespace {

using nlohmann::json;

// A field at fault, named as the receipt writes it.
struct Bad {
  // The whole message in one text, since some faults concern the receipt as a whole and have no
  // field to name.
  std::string message;
};

// The members of a receipt, in the order kovel writes them.
constexpr const char* MEMBERS[] = {"format", "version",      "label",          "file",           "started",
                                   "policy", "decision",     "reasons",        "granted_from",   "granted_ms",
                                   "granted_limits", "next", "replaces",       "digest"};

std::string in_quotes(const std::string& text) { return '"' + printable(text, Shown::Utf8) + '"'; }

// A path is empty or ends in a dot, so path and key join into the full name: "replaces[0]." and
// "file" give "replaces[0].file: missing". The reference returned points into the document.
const json& member(const json& object, const std::string& path, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw Bad{path + key + ": missing"};
  return *found;
}

std::string text_at(const json& object, const std::string& path, const char* key) {
  const json& v = member(object, path, key);
  if (!v.is_string()) throw Bad{path + key + ": must be a text"};
  return v.get<std::string>();
}

// An object holding exactly `keys`.
void only_members(const json& object, const std::string& path, std::initializer_list<const char*> keys) {
  // The closing dot is cut from the path here, as the fault is in the object itself: "replaces[0]:
  // must be an object".
  if (!object.is_object())
    throw Bad{path.empty() ? "not a JSON object" : path.substr(0, path.size() - 1) + ": must be an object"};
  for (const auto& [key, value] : object.items())
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
      throw Bad{path + printable(key, Shown::Utf8) + ": not a field of a receipt"};
  // Missing keys come after unknown ones, so a misspelt "second" is named itself rather than
  // reported as "seconds: missing".
  for (const char* key : keys) member(object, path, key);
}

std::vector<std::string> texts_at(const json& object, const char* key) {
  const json& v = member(object, "", key);
  if (!v.is_array()) throw Bad{std::string(key) + ": must be a list of texts"};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.size(); i++) {
    // The index is part of the name, as in "reasons[1]: must be a text". An empty list is
    // accepted.
    if (!v[i].is_string()) throw Bad{std::string(key) + "[" + std::to_string(i) + "]: must be a text"};
    out.push_back(v[i].get<std::string>());
  }
  return out;
}

// The decision, and only one that a receipt is written for.
Decision decision_at(const json& r) {
  const std::string words = text_at(r, "", "decision");
  const std::optional<Decision> d = decision_named(words);
  // Two cases share this message: words that name no decision, and a decision whose row says it
  // gets no receipt.
  if (!d || !decision_row(*d).gets_receipt)
    throw Bad{"decision: " + in_quotes(words) + " is not a decision kovel writes on a receipt"};
  return *d;
}

// The figure granted and the limits it gives, each as compare writes them:
// all null where the decision grants none.
void read_granted(const json& r, Receipt& receipt) {
  // All three are looked up before the decision is considered, so each must be present even where
  // it has to be null.
  const json &from = member(r, "", "granted_from"), &ms = member(r, "", "granted_ms"),
             &limits = member(r, "", "granted_limits");
  const bool grants = receipt.decision == Decision::Accepted || receipt.decision == Decision::AcceptedWithDoubts;
  if (!grants) {
    for (const auto& [key, v] : {std::pair{"granted_from", &from}, {"granted_ms", &ms}, {"granted_limits", &limits}})
      if (!v->is_null())
        throw Bad{std::string(key) + ": must be null, as the decision " + in_quotes(decision_words(receipt.decision)) +
                  " grants no limits"};
    // The receipt keeps its defaults: no figure, 0 ms and an empty list of limits. granted_seconds
    // takes the empty list to mean that nothing is granted.
    return;
  }
  if (!from.is_string()) throw Bad{"granted_from: must be a text, the figure the limits come from"};
  receipt.granted_from = granted_named(from.get<std::string>());
  if (!receipt.granted_from)
    throw Bad{"granted_from: " + in_quotes(from.get<std::string>()) + " is not a figure kovel grants from"};
  // The type is tested first because get throws the JSON library's own exception on a text, which
  // read_receipt does not catch. The range is tested in 64 bits, before the narrowing below could
  // lose digits.
  if (!ms.is_number_integer() || ms.get<std::int64_t>() < 1 || ms.get<std::int64_t>() > INT32_MAX)
    throw Bad{"granted_ms: must be a whole number of milliseconds from 1 to " + std::to_string(INT32_MAX)};
  receipt.granted_ms = static_cast<std::int32_t>(ms.get<std::int64_t>());
  if (!limits.is_array() || limits.size() != NURSE_COUNTS.size())
    throw Bad{"granted_limits: must be a list of " + std::to_string(NURSE_COUNTS.size()) + " limits"};
  // Worked out afresh from the figure and matched to the file by position, so limits_for has to
  // give one limit for each of NURSE_COUNTS, in the order receipts list them.
  const std::vector<Limit> expected = limits_for(receipt.granted_ms);
  for (std::size_t i = 0; i < limits.size(); i++) {
    const std::string path = "granted_limits[" + std::to_string(i) + "].";
    only_members(limits[i], path, {"nurses", "seconds"});
    // only_members has just shown that both keys exist. The const operator[] needs that, as its
    // behaviour on a missing key is undefined.
    const json &nurses = limits[i]["nurses"], &seconds = limits[i]["seconds"];
    if (!nurses.is_number_integer() || nurses.get<std::int64_t>() != expected[i].nurses)
      throw Bad{path + "nurses: must be " + std::to_string(expected[i].nurses)};
    // The seconds follow from the figure: an edit of one without the other
    // is told.
    if (!seconds.is_number() || std::fabs(seconds.get<double>() - expected[i].seconds) > 0.005)
      throw Bad{path + "seconds: " + seconds.dump() + " does not follow from granted_ms (" +
                std::to_string(receipt.granted_ms) + " ms gives " + format_number("%.2f", expected[i].seconds) + ")"};
    // The computed limit is kept, not the file's. If the figure gives 12.344 and the file says
    // 12.34, the difference of 0.004 passes and 12.344 is stored, so rounding in the file goes no
    // further.
    receipt.granted_limits.push_back(expected[i]);
  }
}

std::vector<Replaced> replaces_at(const json& r) {
  const json& v = member(r, "", "replaces");
  if (!v.is_array()) throw Bad{"replaces: must be a list"};
  std::vector<Replaced> out;
  for (std::size_t i = 0; i < v.size(); i++) {
    const std::string path = "replaces[" + std::to_string(i) + "].";
    // Run before the two reads, so that an entry that is no object, or has an extra key, is named
    // with its index.
    only_members(v[i], path, {"file", "started"});
    out.push_back({text_at(v[i], path, "file"), text_at(v[i], path, "started")});
  }
  return out;
}

// The format, the version and the digest, before any field is trusted.
void check_stamp(std::string_view text, const json& r) {
  const auto format = r.find("format");
  // A format that is not a text compares unequal too, and gets the same message.
  if (format == r.end() || *format != RECEIPT_FORMAT) throw Bad{"not the JSON of a receipt that kovel compare wrote"};
  const auto version = r.find("version");
  if (version == r.end() || !version->is_number_integer()) throw Bad{"version: must be a whole number"};
  const std::int64_t v = version->get<std::int64_t>();
  // The version is settled before the digest: a receipt of version 1 has none, and would otherwise
  // be reported as lacking its digest instead of as old.
  if (v > RECEIPT_VERSION)
    throw Bad{"version " + std::to_string(v) + ": written by a newer kovel; this one reads receipts up to version " +
              std::to_string(RECEIPT_VERSION)};
  if (v < RECEIPT_VERSION)
    throw Bad{"version " + std::to_string(v) + ": written by an older kovel, without the digest that tells an "
              "edited receipt; ask the organisers to write the receipts again (compare --receipts)"};
  // Given the text itself and not the parsed values, since the digest is over what was written.
  switch (check_digest(text, DigestForm::Member)) {
    case Stamp::Matches: return;
    case Stamp::Changed:
      throw Bad{"changed since kovel compare wrote it (its digest no longer matches its text); use the receipt as "
                "the organisers sent it"};
    case Stamp::None: break;
  }
  throw Bad{"digest: missing, or not where kovel writes it (the last field, on one line); use the receipt as the "
            "organisers sent it"};
}

}  // namespace

std::string receipt_name(const std::string& label) {
  std::string name;
  for (const char c : label) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The test below 0x80 keeps out bytes that a locale may count as letters, so each byte of a
    // UTF-8 character goes to the last branch.
    if (std::isalnum(u) && u < 0x80) name += c;
    else if (c == '-' || c == '_' || (c == '.' && !name.empty())) name += c;
    else if (name.empty() || name.back() != '_') name += '_';
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // Only ASCII is left by now, so the cut cannot split a character.
  if (name.size() > 100) name.resize(100);
  if (name.empty() || name == "_") return "report";
  // Windows reserves a device name whatever extension follows, so only the part before the first
  // '.' is compared: "nul.txt" becomes "_nul.txt". COM10 has five characters and is left alone.
  std::string upper = name.substr(0, name.find('.'));
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const bool device = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
                      (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
                       upper[3] >= '0' && upper[3] <= '9');
  return device ? "_" + name : name;
}

std::string receipt_json(const Receipt& receipt) {
  // One flag settles all three granted members, so they are null together, as read_granted demands
  // where nothing is granted.
  const bool granted = receipt.granted_from.has_value();
  Document replaces = Document::array();
  for (const Replaced& o : receipt.replaces) replaces.push_back({{"file", o.file}, {"started", o.started}});
  // Holds the names in MEMBERS except the digest, which with_digest adds. A member added here has
  // to be added to MEMBERS as well, or read_receipt refuses the receipt. An unknown start is
  // written as null, not as an empty text.
  const Document out = {
      {"format", RECEIPT_FORMAT},
      {"version", RECEIPT_VERSION},
      {"label", receipt.label},
      {"file", receipt.file},
      {"started", receipt.started.empty() ? Document(nullptr) : Document(receipt.started)},
      {"policy", receipt.policy},
      {"decision", decision_words(receipt.decision)},
      {"reasons", receipt.reasons},
      {"granted_from", granted ? Document(granted_words(*receipt.granted_from)) : Document(nullptr)},
      {"granted_ms", granted ? Document(receipt.granted_ms) : Document(nullptr)},
      {"granted_limits", granted ? limits_json(receipt.granted_limits, false) : Document(nullptr)},
      {"next", receipt.next},
      {"replaces", replaces}};
  // The digest is taken from the finished text, so nothing may reformat the result afterwards.
  return with_digest(dump_json(out), DigestForm::Member);
}

bool is_receipt(std::string_view text) {
  const JsonDocument document = read_json(text);
  // Neither version nor digest is looked at: an old or edited receipt still counts as one, and
  // read_receipt then says what is wrong with it.
  if (!document.value || !document.value->is_object()) return false;
  const auto format = document.value->find("format");
  return format != document.value->end() && *format == RECEIPT_FORMAT;
}

std::variant<Receipt, std::string> read_receipt(std::string_view text) {
  const JsonDocument document = read_json(text);
  if (!document.value) return "not JSON: " + document.error;
  const json& r = *document.value;
  try {
    if (!r.is_object()) throw Bad{"not the JSON of a receipt that kovel compare wrote"};
    // Comes before the fields, so an edited receipt is reported as changed, not by whichever field
    // the edit broke.
    check_stamp(text, r);
    for (const auto& [key, value] : r.items())
      if (std::none_of(std::begin(MEMBERS), std::end(MEMBERS), [&](const char* m) { return key == m; }))
        throw Bad{printable(key, Shown::Utf8) + ": not a field of a receipt"};
    Receipt receipt;
    receipt.label = text_at(r, "", "label");
    receipt.file = text_at(r, "", "file");
    receipt.policy = text_at(r, "", "policy");
    receipt.decision = decision_at(r);
    // A report left out may have no start kovel could read.
    if (receipt.decision != Decision::LeftOut || !member(r, "", "started").is_null()) {
      // Reached for a report left out only if its start is not null, and then the start is checked
      // like any other. With null, started stays empty.
      receipt.started = text_at(r, "", "started");
      if (!is_utc_time(receipt.started)) throw Bad{"started: " + in_quotes(receipt.started) + " is not a UTC time"};
    }
    receipt.reasons = texts_at(r, "reasons");
    read_granted(r, receipt);
    receipt.next = text_at(r, "", "next");
    receipt.replaces = replaces_at(r);
    return receipt;
  } catch (const Bad& bad) {
    return bad.message;
  }
}

std::variant<double, std::string> granted_seconds(const Receipt& receipt, const Report& report, int nurses) {
  // Label and start together identify a calibration: a later run under the same label does not get
  // this receipt's limits.
  if (receipt.label != report.label || receipt.started != report.started)
    return "the receipt is for the calibration of " + in_quotes(receipt.label) + " started " +
           printable(receipt.started) + ", not the report's (" + in_quotes(report.label) + ", started " +
           printable(report.started) + ")";
  if (receipt.granted_limits.empty())
    return std::string("no limits are granted (the decision: ") + decision_words(receipt.decision) + "); " +
           printable(receipt.next, Shown::Utf8);
  // Only an exact count matches; nothing is interpolated between two limits.
  for (const Limit& l : receipt.granted_limits)
    if (l.nurses == nurses) return l.seconds;
  return "the receipt grants no limit for " + std::to_string(nurses) + " nurses";
}
