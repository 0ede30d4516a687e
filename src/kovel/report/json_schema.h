// The report's format as organisers' own tools read it: a JSON Schema of
// each format version, and the table of fields of the format's page, both
// made from the fields' descriptors (report/schema.h). The schema holds
// what each field may be on its own; the checks of one field against
// another are kovel's (kovel show and kovel compare are the full check).
#pragma once

#include <string>

#include "kovel/report/schema.h"

// The name by which a format's schema is known, its "$id", and which a
// report of that format names as its "$schema" (from format 5): a URL-like
// name, not an address to fetch; the schema is installed with kovel
// (share/kovel/schema/report-N.json).
std::string schema_id(int version);

// The JSON Schema (draft 2020-12) of a report of format `version`.
Document report_schema(int version);

// The table of every field of the format's page: its path, what it holds,
// its unit and the formats that have it.
std::string fields_table();
