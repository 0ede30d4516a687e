/*
 * Turns the field descriptors into two accounts of the report format: a JSON Schema for one
 * version, and a Markdown table across versions. Both start at fields::top::SECTION and walk down
 * through nested sections, so a field added to a section's descriptors reaches both without a
 * change here. For the schema, section_schema picks a section's fields and field_schema writes one
 * of them, going back to section_schema for nested objects and arrays. report_schema then replaces
 * the values that depend on the version.
 */
#include "kovel/report/json_schema.h"

#include "kovel/report/reading.h"
#include "kovel/text/join.h"

namespace {

// A field's JSON type, with null where it may be null.
Document type_of(const char* type, bool nullable) {
  if (!nullable) return type;
  return Document::array({type, "null"});
}

// Declared ahead because it and field_schema call each other.
Document section_schema(const Section& section, int version);

// What one field may be, on its own.
Document field_schema(const FieldDescriptor& f, int version) {
  Document out = Document::object();
  if (*f.holds) out["description"] = std::string(f.holds) + (*f.unit ? " (" + std::string(f.unit) + ")" : "");
  // A constant field gets "const" and its description alone: the value already settles type and
  // range, so the switch is skipped.
  if (!std::holds_alternative<std::monostate>(f.constant)) {
    std::visit(
        [&](const auto& v) {
          // std::visit compiles this for every alternative, and monostate has no JSON value to
          // assign.
          if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) out["const"] = v;
        },
        f.constant);
    return out;
  }
  // An infinite bound means no limit on that side and is left out, since JSON cannot write
  // infinity.
  const auto bounds = [&](Document& at, bool whole) {
    if (whole) {
      if (std::isfinite(f.low)) at["minimum"] = reading::whole_bound(f.low);
      if (std::isfinite(f.high)) at["maximum"] = reading::whole_bound(f.high);
    } else {
      if (std::isfinite(f.low)) at["minimum"] = f.low;
      if (std::isfinite(f.high)) at["maximum"] = f.high;
    }
  };
  switch (f.type) {
    case Json::Text:
      out["type"] = type_of("string", f.nullable);
      if (f.rule) out["pattern"] = f.rule->pattern;
      break;
    case Json::Whole:
      out["type"] = type_of("integer", f.nullable);
      bounds(out, true);
      break;
    case Json::Number:
      out["type"] = type_of("number", f.nullable);
      bounds(out, false);
      break;
    case Json::Truth: out["type"] = type_of("boolean", f.nullable); break;
    case Json::CpuList:
      out["type"] = type_of("array", f.nullable);
      out["items"] = {{"type", "integer"}, {"minimum", 0}, {"maximum", 65535}};
      out["minItems"] = 1;
      // An ordered_from of 0 leaves repeats allowed in every format. JSON Schema has no keyword
      // for sorted order, so only uniqueness is stated.
      if (f.ordered_from > 0 && version >= f.ordered_from) out["uniqueItems"] = true;
      break;
    case Json::Numbers: {
      out["type"] = type_of("array", f.nullable);
      Document item = {{"type", "number"}};
      // The bounds go on the item, so they limit each number and not the array; items is then the
      // exact length.
      bounds(item, false);
      out["items"] = item;
      out["minItems"] = f.items;
      out["maxItems"] = f.items;
      break;
    }
    case Json::Object: {
      Document object = section_schema(*f.section, version);
      object["type"] = type_of("object", f.nullable);
      object.erase("description");
      // update overwrites keys that out already holds, so the nullable type is set on the object
      // first, and the field's own description stays.
      out.update(object);
      break;
    }
    case Json::Array:
      out["type"] = type_of("array", f.nullable);
      out["items"] = section_schema(*f.section, version);
      // Here items is only a minimum, unlike for Numbers, and 0 in items or most means no limit.
      if (f.items > 0) out["minItems"] = f.items;
      if (f.most > 0) out["maxItems"] = f.most;
      break;
  }
  return out;
}

// The object of a section: the fields its format may hold, those it must,
// and no other.
Document section_schema(const Section& section, int version) {
  Document properties = Document::object();
  Document required = Document::array();
  for (const FieldDescriptor* f : section.fields) {
    // With first() 1 and since 2, a field is optional in version 1 and required from 2. A field
    // left out here is refused by additionalProperties.
    if (version < f->first()) continue;
    properties[f->name] = field_schema(*f, version);
    if (version >= f->since) required.push_back(f->name);
  }
  return {{"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
}

// The formats that have a field, as the format's page names them:
// "1 (later ones), 2, 3".
std::string versions_text(const FieldDescriptor& f) {
  std::vector<std::string> out;
  for (int v = f.first(); v <= REPORT_VERSION; v++) out.push_back(std::to_string(v) + (v < f.since ? " (later ones)" : ""));
  return join(out);
}

// Goes depth first: a nested section's rows follow the row of the field that holds it.
void table_rows(const Section& section, std::string& out) {
  for (const FieldDescriptor* f : section.fields) {
    out += "| `";
    out += field_path(section, *f);
    out += "` | ";
    out += f->holds;
    out += " | ";
    out += f->unit;
    out += *f->unit ? " | " : "| ";
    out += versions_text(*f);
    out += " |\n";
    if (f->section) table_rows(*f->section, out);
  }
}

}  // namespace

std::string schema_id(int version) {
  return "https://kovel.invalid/schema/report-" + std::to_string(version) + ".json";
}

Document report_schema(int version) {
  Document schema = {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                     {"$id", schema_id(version)},
                     {"title", "kovel calibration report, format " + std::to_string(version)},
                     {"description",
                      "A calibration report of format " + std::to_string(version) +
                          ", field by field. It does not hold the checks of one field against another (the "
                          "summary against the runs, a run's CPUs against the machine's, impossible facts): "
                          "kovel show and kovel compare are the full check."}};
  // Must come before the two assignments below, which replace whole entries of the "properties" it
  // brings in.
  schema.update(section_schema(fields::top::SECTION, version));
  // The values that differ by format: its version, and the schema it names.
  schema["properties"]["version"] = {{"const", version}};
  // This "$schema" is the report's own member, not the schema's dialect above. The check keeps it
  // out of formats without the field, as operator[] would add it.
  if (schema["properties"].contains("$schema")) schema["properties"]["$schema"] = {{"const", schema_id(version)}};
  return schema;
}

std::string fields_table() {
  std::string out = "| field | holds | unit | versions |\n|---|---|---|---|\n";
  table_rows(fields::top::SECTION, out);
  return out;
}
