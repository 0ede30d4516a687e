// Files kovel makes and may replace: a calibration report, a chart, a page.
// Each is one piece: how kovel knows one it made, the largest it reads back
// to know it, whether it carries kovel's digest (which follows from its
// kind), and the one way it is written. An existing file is replaced only
// where kovel knows it for one of its own kind as it made it; anything else
// (notes, a source file, a report named where a chart was meant) is kept,
// and said why before any work is done.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovel/text/digest.h"
#include "kovel/text/input.h"
#include "platform/files.h"

enum class MadeKind { Report, Chart, Page, Receipt, ReceiptData, SolverRun };

struct MadeFile {
  MadeKind kind;
  const char* option;                      // the option that names it: "--svg"
  const char* command;                     // whose help a refusal points to
  const char* what;                        // what it is, where two outputs clash: "the chart"
  std::size_t max_bytes;                   // the largest such file read back to know it
  bool (*is_ours)(std::string_view text);  // how kovel knows one it made
};

// A calibration report (calibrate --output), the chart (compare --svg),
// the page (compare --html), and a contestant's receipt in words and as
// JSON (compare --receipts), and a solver run's record (run --record).
extern const MadeFile REPORT_FILE, CHART_FILE, PAGE_FILE, RECEIPT_FILE, RECEIPT_DATA_FILE, SOLVER_RUN_FILE;

// The first line of every receipt in words, by which kovel knows one (its
// JSON by RECEIPT_FORMAT).
inline constexpr char RECEIPT_HEADING[] = "kovel receipt for ";

// The title every chart carries, by which kovel knows a chart it drew.
inline constexpr char CHART_TITLE[] = "<title>kovel calibrations compared</title>";

// The mark by which kovel knows a page it made.
inline constexpr char PAGE_GENERATOR[] = "<meta name=\"generator\" content=\"kovel compare\">";

// Where a file of this kind carries kovel's digest, if it does: such a file
// is replaced only while that still matches, so that an organiser's notes
// in a chart or a receipt are not lost, and a receipt changed since is
// refused by its reader. A report and a run's record have none: their
// readers' checks tell an edited one.
std::optional<DigestForm> digest_form(MadeKind kind);
inline bool carries_digest(MadeKind kind) { return digest_form(kind).has_value(); }

// The text as a file of its kind holds it: with kovel's digest where the
// kind carries one, once (a receipt's JSON is made with it). Standard
// output gets the same.
std::string made_text(const MadeFile& file, std::string text);

// Writes the file whole (report/write's rules: a temporary file renamed
// into place, or a device written through), as made_text makes it; the
// failure where it cannot.
std::optional<platform::FileError> write_made(const MadeFile& file, const std::string& path, std::string text);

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

// A set of files written into one folder whole or not at all (a receipt
// for each contestant): each file's kind, its name in the folder, its text,
// and whom it is for (the files of one owner are written together or not
// at all).
struct FolderFile {
  const MadeFile* file;
  std::string name, text, owner;
};

// What writing a set of files into a folder did: the names written, the
// files of kovel's kinds found there for no one of the set and removed, why
// each owner's files were withheld (a file there that kovel did not make,
// or changed since, or a link, which is never followed), and, where
// nothing was written, why.
struct FolderWritten {
  std::vector<std::string> written, removed;
  std::vector<std::string> withheld;  // each a message, naming the owner and the file kept
  std::optional<std::string> failed;
};

// Writes the files into `folder`: first each into a new folder of its own
// inside it, then, once all are written whole, each moved into place in
// one step, so that a full disk leaves the folder as it was. An owner's
// files are withheld where one of them would replace a file kovel may not
// replace (replace_problem, `inputs` the files the command reads) or a
// link. A file of one of `kinds` already there (by `kind_of`, from its
// name) that is none of the set is removed where kovel made it and nobody
// changed it since; any other file is kept.
FolderWritten write_into_folder(const std::string& folder, const std::vector<FolderFile>& files,
                                const std::vector<std::string>& inputs,
                                const MadeFile* (*kind_of)(std::string_view name));

// A file a command is asked to make, by its option's value: a path, or "-"
// for standard output; nothing where the option was not given.
struct Output {
  const MadeFile* file;
  std::optional<std::string> path;
};

// Why two of a command's outputs clash, where they do: both on standard
// output, the same file named twice, or one on standard output where
// `stdout_taken` (the options that write there too, "--markdown, --json
// and --csv") already is.
std::optional<Problem> clash_problem(std::span<const Output> outputs, const char* stdout_taken = nullptr);
