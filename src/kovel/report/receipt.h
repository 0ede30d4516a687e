// A contestant's receipt: what the organiser's policy decided for one
// report, why, the limits granted and what to do next, as compare
// --receipts writes it for the organiser's scripts and kovel run reads it
// back (--receipt). Its JSON carries kovel's digest of its own text, so that
// a receipt changed since compare wrote it is told from one as it was: an
// edit, not a forgery, which anyone can compute; the organiser's own copy
// is what a check of a run trusts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovel/report/decision.h"
#include "kovel/report/model.h"

// The format name of a receipt's JSON, and its version: 2 carries the
// digest (1, of kovel 1.2.0, did not).
inline constexpr char RECEIPT_FORMAT[] = "kovel-receipt";
inline constexpr int RECEIPT_VERSION = 2;
// Far more than the receipt of any report.
inline constexpr std::size_t RECEIPT_MAX_BYTES = 1 << 20;

// An older calibration of the same label that the decided one replaces.
struct Replaced {
  std::string file, started;
  bool operator==(const Replaced&) const = default;
};

struct Receipt {
  // The report's label, its file as the published outputs name it, and its
  // start (empty for a report left out whose start is not known).
  std::string label, file, started;
  std::string policy;                // the policy's name
  Decision decision = Decision::Accepted;
  std::vector<std::string> reasons = {};  // for the contestant, each doubt that decided it
  // Where limits are granted: the figure they come from, that figure in ms
  // of the search, and the limits per stage it gives.
  std::optional<Granted> granted_from = std::nullopt;
  std::int32_t granted_ms = 0;
  std::vector<Limit> granted_limits = {};  // empty where none are granted
  std::string next;                        // what to do next, in words
  std::vector<Replaced> replaces = {};
  bool operator==(const Receipt&) const = default;
};

// A file name for a label's receipts, safe on every file system: ASCII
// letters, digits, '-', '_' and '.' kept, every other run of bytes one
// '_', no leading '.', at most 100 bytes, and the names Windows keeps for
// devices (CON, NUL, COM1...) given a '_' first; "report" for a label that
// keeps nothing. Two labels may give one name, compared without case as
// some file systems compare names; compare withholds both receipts.
std::string receipt_name(const std::string& label);

// The receipt's JSON, on one line, its digest its last member.
std::string receipt_json(const Receipt& receipt);

// Whether a text is the JSON of a receipt (its format), kovel's or not.
bool is_receipt(std::string_view text);

// A receipt read from the JSON kovel compare wrote, or what is wrong with
// it: not a receipt, a version this kovel does not read, changed since it
// was written (its digest), a field missing, of the wrong type, or one
// that no receipt holds, a word kovel never writes, or granted limits
// that do not follow from the figure granted. Each names the field.
std::variant<Receipt, std::string> read_receipt(std::string_view text);

// The CPU seconds the receipt grants the report's calibration for
// `nurses`, or why it grants none: a receipt of another calibration (its
// label or its start), a decision that grants no limits (with what to do
// next), or no limit for that many nurses.
std::variant<double, std::string> granted_seconds(const Receipt& receipt, const Report& report, int nurses);
