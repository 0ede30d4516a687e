// Files kovel makes and may replace: a calibration report, a chart, a page.
// An existing file is replaced only where kovel knows it for one of its own
// kind as it made it; anything else (notes, a source file, a report named
// where a chart was meant) is kept, and said why before any work is done.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovel/text/input.h"

enum class MadeKind { Report, Chart, Page };

struct MadeFile {
  MadeKind kind;
  const char* option;                      // the option that names it: "--svg"
  const char* command;                     // whose help a refusal points to
  std::size_t max_bytes;                   // the largest such file read back to know it
  bool (*is_ours)(std::string_view text);  // how kovel knows one it made
  // It carries kovel's digest, and is replaced only while that still
  // matches: an organiser's notes in a chart are not lost.
  bool stamped;
};

// Why an existing file is kept.
enum class Kept {
  IsInput,      // it is one of the files the command reads
  Unreadable,   // it cannot be read, so it cannot be told from a report
  TooLarge,     // larger than any file of its kind kovel makes
  Changed,      // kovel's, but changed since (its digest no longer matches)
  Unstamped,    // kovel's kind, without kovel's digest
  HoldsReport,  // it holds a calibration report
  NotOurs,      // anything else
};

// Why `file` may not be written to `path`, `inputs` being the files the
// command reads; nothing where it may: a new or empty file, a device or a
// pipe (written through; the write names what a directory is), or one of
// its kind as kovel made it.
std::optional<Problem> replace_problem(const MadeFile& file, const std::string& path,
                                       const std::vector<std::string>& inputs = {});
