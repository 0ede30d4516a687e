/*
 * Builds the JSON Schema of a run record, for a given version, from the field descriptors in the
 * header. solver_run_schema starts at the top section; section_schema and field_schema then call
 * each other down through the nested objects, passing the version along so that each field and
 * text rule appears only from the version that brought it. The two text checks at the start are
 * the code side of rules whose patterns the schema prints.
 */
#include "kovel/report/solver_run_schema.h"

#include <cmath>

#include "kovel/report/reading.h"

// Upper-case digits are refused. This must accept just what SHA256_HEX's pattern does, or the
// schema and the check would disagree.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Empty text passes, as it does under the pattern's `*`.
bool is_line_streams(std::string_view text) { return text.find_first_not_of("oe") == std::string_view::npos; }

namespace {

Document type_of(const char* type, bool nullable) {
  if (!nullable) return type;
  return Document::array({type, "null"});
}

// Declared ahead because field_schema and section_schema call each other; the recursion ends at
// sections that hold no further objects.
Document section_schema(const RecordSection& section, int version);

// A number's range, as its field has it.
void bounds(Document& at, const RecordField& f, bool whole) {
  // Ranges are kept as doubles, which cannot hold every 64-bit whole number: WHOLE_MOST, written
  // as INT64_MAX, becomes 2^63, so whole fields have their bounds converted apart.
  const auto bound = [whole](double v) { return whole ? Document(reading::whole_bound(v)) : Document(v); };
  if (f.above_low) at["exclusiveMinimum"] = bound(f.low);
  else at["minimum"] = bound(f.low);
  // An infinite high leaves the maximum out, as JSON has no number for it.
  if (std::isfinite(f.high)) at["maximum"] = bound(f.high);
}

// What one field may be, on its own.
Document field_schema(const RecordField& f, int version) {
  Document out = Document::object();
  // Tests for empty text, so neither pointer may be null. The machine's memory_bytes gives "total
  // memory (bytes)"; a unit without a description is not shown.
  if (*f.holds) out["description"] = std::string(f.holds) + (*f.unit ? " (" + std::string(f.unit) + ")" : "");
  switch (f.type) {
    case RecordJson::Constant: out["const"] = f.constant; break;
    case RecordJson::Text:
      // A rule binds from rule_since on: a file's sha256 may be any string in version 1 but must
      // match the pattern in version 2.
      if (f.rule && version >= f.rule_since && f.nullable) {
        out["anyOf"] = Document::array({{{"type", "string"}, {"pattern", f.rule->pattern}}, {{"type", "null"}}});
      } else {
        out["type"] = type_of("string", f.nullable);
        if (f.rule && version >= f.rule_since) out["pattern"] = f.rule->pattern;
      }
      break;
    case RecordJson::Texts:
      out["type"] = "array";
      out["items"] = {{"type", "string"}};
      if (f.fewest > 0) out["minItems"] = f.fewest;
      break;
    case RecordJson::Whole:
      out["type"] = type_of("integer", f.nullable);
      bounds(out, f, true);
      break;
    case RecordJson::Number:
      out["type"] = type_of("number", f.nullable);
      bounds(out, f, false);
      break;
    case RecordJson::Truth: out["type"] = type_of("boolean", f.nullable); break;
    case RecordJson::Word: {
      Document words = Document::array();
      // No type is given beside the enum, so null must be listed among the words to be allowed.
      if (f.nullable) words.push_back(nullptr);
      for (const char* w : f.words) words.push_back(w);
      out["enum"] = words;
      break;
    }
    // Merged into `out`, so the description set above stays: a section's schema has none of its
    // own.
    case RecordJson::Object: out.update(section_schema(*f.section, version)); break;
    case RecordJson::Objects:
      out["type"] = "array";
      out["items"] = section_schema(*f.section, version);
      break;
    case RecordJson::Pairs: {
      Document item = {{"type", "number"}};
      bounds(item, f, false);
      out["type"] = "array";
      // prefixItems sets only what each place may hold; minItems and maxItems make the length
      // exactly two, so [1.5] and [1.5, 2, 3] are both refused.
      out["items"] = {{"type", "array"}, {"prefixItems", Document::array({item, item})}, {"minItems", 2},
                      {"maxItems", 2}};
      break;
    }
  }
  return out;
}

// The object of a section: the fields its version holds, each of them,
// and no other (up to `open_until`, others too).
Document section_schema(const RecordSection& section, int version) {
  Document properties = Document::object();
  Document required = Document::array();
  for (const RecordField* f : section.fields) {
    // A later field is left out altogether: "output" came with version 2, so version 1's schema
    // neither lists nor requires it.
    if (version < f->since) continue;
    properties[f->name] = field_schema(*f, version);
    // Nullable fields are required too: they must be present, holding null.
    required.push_back(f->name);
  }
  // The machine section is open until version 1, so it takes unknown fields there and refuses them
  // from version 2; the other sections, at 0, are closed in both.
  return {{"type", "object"},
          {"properties", properties},
          {"required", required},
          {"additionalProperties", version <= section.open_until}};
}

}  // namespace

std::string solver_run_schema_id(int version) {
  return "https://kovel.invalid/schema/run-" + std::to_string(version) + ".json";
}

Document solver_run_schema(int version) {
  Document schema = {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                     {"$id", solver_run_schema_id(version)},
                     {"title", "kovel run record, version " + std::to_string(version)},
                     {"description",
                      "The record kovel run --record writes of a solver's run: what ran, under which calibration "
                      "and limit, on which machine, and how it ended. It does not hold the checks of one field "
                      "against another (a CPU time beyond the wall time, a line after the end): kovel show and "
                      "kovel check-run are the full check."}};
  schema.update(section_schema(record_fields::top::SECTION, version));
  // Must follow the update, which brings in the range of all versions; this replaces that whole
  // entry, so version 2's schema accepts only 2.
  schema["properties"]["version"] = {{"const", version}};
  return schema;
}
