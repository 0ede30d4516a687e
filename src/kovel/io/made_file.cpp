/*
 * Decides whether an output may take the place of what is already at its path, and writes outputs
 * singly or as a set into one folder. A MadeFile ties a kind to its recogniser and size limit;
 * replace_problem reads the existing file with them, and judged_text weighs its content and
 * digest. made_text stamps the digest that a later run checks, so writing and judging have to
 * agree on digest_form. write_into_folder builds on all of these: it asks replace_problem for its
 * files, stages them with write_made, moves them into place and then clears out stale ones.
 */
#include "kovel/io/made_file.h"

#include <algorithm>
#include <map>
#include <set>

#include "kovel/io/messages.h"
#include "kovel/report/json_reader.h"
#include "kovel/report/model.h"
#include "kovel/report/read.h"
#include "kovel/report/receipt.h"
#include "kovel/report/solver_run.h"

namespace {

using Kind = platform::FileError::Kind;

// Whether a file's text is a calibration report, of any version: the only
// file --output replaces, besides an empty one.
bool is_calibration_report(std::string_view text) {
  const JsonDocument document = read_json(text);
  if (!document.value || !document.value->is_object()) return false;
  const auto format = document.value->find("format");
  return format != document.value->end() && *format == REPORT_FORMAT;
}

// Tells the kind only, from the opening and the title; whether the chart was edited since is left
// to the digest in judged_text.
bool is_kovel_chart(std::string_view text) {
  return text.starts_with("<?xml") && text.find(CHART_TITLE) != std::string_view::npos;
}

bool is_kovel_page(std::string_view text) {
  return text.starts_with("<!DOCTYPE html>") && text.find(PAGE_GENERATOR) != std::string_view::npos;
}

bool is_kovel_receipt(std::string_view text) { return text.starts_with(RECEIPT_HEADING); }

bool is_kovel_receipt_data(std::string_view text) {
  const JsonDocument document = read_json(text);
  if (!document.value || !document.value->is_object()) return false;
  const auto format = document.value->find("format");
  return format != document.value->end() && *format == RECEIPT_FORMAT;
}

Problem kept(const MadeFile& file, const std::string& path, Kept why, const std::string& detail = {}) {
  return Problem{kept_file_message(file, path, why, detail)};
}

// What the text of an existing file says of replacing it.
std::optional<Problem> judged_text(const MadeFile& file, const std::string& path, const std::string& text) {
  // An empty file has nothing to lose, whatever kind was to be written.
  if (text.empty()) return std::nullopt;
  // A text not recognised falls through to a plain search for the quoted format name. That needs
  // no valid JSON, so a report cut short is still named as a report in the refusal.
  if (file.is_ours(text)) {
    // For a kind without a digest, being recognised is enough to be replaced.
    const std::optional<DigestForm> form = digest_form(file.kind);
    if (!form) return std::nullopt;
    switch (check_digest(text, *form)) {
      case Stamp::Matches: return std::nullopt;
      case Stamp::Changed: return kept(file, path, Kept::Changed);
      case Stamp::None: return kept(file, path, Kept::Unstamped);
    }
  }
  // A report, above all, when the file's name was forgotten and the option
  // took the first report.
  if (text.find('"' + std::string(REPORT_FORMAT) + '"') != std::string::npos)
    return kept(file, path, Kept::HoldsReport);
  return kept(file, path, Kept::NotOurs);
}

// Whether two names are one file: the same name, or one file already there
// under both.
bool same_file(const std::string& a, const std::string& b) {
  // Equal names settle it without an id, because an output need not exist yet.
  if (a == b) return true;
  const auto ia = platform::file_id(a), ib = platform::file_id(b);
  return ia && ib && *ia == *ib;
}

}  // namespace

const MadeFile REPORT_FILE{MadeKind::Report, "--output", "calibrate", "the report", REPORT_MAX_BYTES,
                           is_calibration_report};
// Far more than a chart or a page of a thousand reports.
const MadeFile CHART_FILE{MadeKind::Chart, "--svg", "compare", "the chart", 16 << 20, is_kovel_chart};
// The limits are 16 MiB for the chart and 64 MiB (67,108,864 bytes) for the page. An existing file
// above its kind's limit is kept as TooLarge, without its recogniser being asked.
const MadeFile PAGE_FILE{MadeKind::Page, "--html", "compare", "the page", 64 << 20, is_kovel_page};
const MadeFile RECEIPT_FILE{MadeKind::Receipt, "--receipts", "compare", "a receipt", RECEIPT_MAX_BYTES,
                           is_kovel_receipt};
const MadeFile RECEIPT_DATA_FILE{MadeKind::ReceiptData, "--receipts", "compare", "a receipt's JSON", RECEIPT_MAX_BYTES,
                                is_kovel_receipt_data};

const MadeFile SOLVER_RUN_FILE{MadeKind::SolverRun, "--record", "run", "the run's record", SOLVER_RUN_MAX_BYTES,
                               is_solver_run};

std::optional<DigestForm> digest_form(MadeKind kind) {
  // A new MadeKind needs a case here: made_text, judged_text and stale_files all take their rule
  // from this switch. Leaving out `default` lets the compiler warn of a forgotten one.
  switch (kind) {
    case MadeKind::Report:
    case MadeKind::SolverRun: return std::nullopt;
    case MadeKind::Chart:
    case MadeKind::Page: return DigestForm::Comment;
    case MadeKind::Receipt: return DigestForm::Line;
    case MadeKind::ReceiptData: return DigestForm::Member;
  }
  return DigestForm::Comment;
}

std::string made_text(const MadeFile& file, std::string text) {
  // A text whose digest is there but no longer matches is not returned as it is; it goes on to
  // with_digest.
  const std::optional<DigestForm> form = digest_form(file.kind);
  // A text made with its digest already (a receipt's JSON) carries it once.
  if (!form || check_digest(text, *form) == Stamp::Matches) return text;
  return with_digest(std::move(text), *form);
}

std::optional<platform::FileError> write_made(const MadeFile& file, const std::string& path, std::string text) {
  // Does not ask whether `path` may be replaced. That is for the caller to settle first with
  // replace_problem, as write_into_folder does through withheld_owners.
  return platform::write_whole(path, made_text(file, std::move(text)));
}

std::optional<Problem> replace_problem(const MadeFile& file, const std::string& path,
                                       const std::vector<std::string>& inputs) {
  const auto target = platform::file_id(path);
  if (!target) return std::nullopt;
  // Comes before the content is looked at, since an input could be a file of the right kind, or
  // empty, and would otherwise pass.
  for (const std::string& input : inputs)
    if (platform::file_id(input) == target) return kept(file, path, Kept::IsInput, shown_path(input));
  const platform::FileText existing = platform::read_regular(path, file.max_bytes);
  if (existing.text) return judged_text(file, path, *existing.text);
  const platform::FileError& error = *existing.error;  // there is one where there is no text
  // No text was read, so the reason decides. Devices, pipes and directories are left to the write
  // itself; a file too large or unreadable is kept, because it cannot be shown to be kovel's.
  switch (error.kind) {
    case Kind::NotRegular:
    case Kind::IsDirectory: return std::nullopt;
    case Kind::TooLarge:
    case Kind::GrewTooLarge: return kept(file, path, Kept::TooLarge);
    default: return kept(file, path, Kept::Unreadable, system_reason(error.code));
  }
}

std::optional<Problem> clash_problem(std::span<const Output> outputs, const char* stdout_taken) {
  // Takes each pair once, in the order of `outputs`, skipping options that were not given, and
  // returns the first clash: for three outputs 0-1, 0-2, 1-2.
  const auto pairs = [&](const auto& clash) -> std::optional<Problem> {
    for (std::size_t i = 0; i < outputs.size(); i++)
      for (std::size_t j = i + 1; j < outputs.size(); j++)
        if (outputs[i].path && outputs[j].path)
          if (auto problem = clash(*outputs[i].file, *outputs[i].path, *outputs[j].file, *outputs[j].path))
            return problem;
    return std::nullopt;
  };
  // Two on standard output, then one there beside what the command writes
  // there itself, then one file named twice.
  if (auto both = pairs([](const MadeFile& a, const std::string& pa, const MadeFile& b,
                           const std::string& pb) -> std::optional<Problem> {
        if (pa != "-" || pb != "-") return std::nullopt;
        return Problem{std::string(a.option) + " - and " + b.option +
                       " - would both write to standard output; give one of them a FILE" + help_hint(a.command)};
      }))
    return both;
  // An output not asked for has no path and so never equals "-".
  if (stdout_taken)
    for (const Output& o : outputs)
      if (o.path == "-")
        return Problem{std::string(o.file->option) + " - writes " + o.file->what + " to standard output, where " +
                       stdout_taken + " write too; give it a FILE" + help_hint(o.file->command)};
  return pairs([](const MadeFile& a, const std::string& pa, const MadeFile& b,
                  const std::string& pb) -> std::optional<Problem> {
    // Two "-" have been refused above, and a single one names no file, so neither is compared as a
    // path.
    if (pa == "-" || pb == "-" || !same_file(pa, pb)) return std::nullopt;
    return Problem{std::string(a.option) + " and " + b.option + " both name " + shown_path(pb) + "; give " + a.what +
                   " and " + b.what + " a file each" + help_hint(a.command)};
  });
}

namespace {

// The owners whose files may not be written, each with why.
std::map<std::string, std::string> withheld_owners(const std::string& folder, const std::vector<FolderFile>& files,
                                                   const std::vector<std::string>& inputs) {
  std::map<std::string, std::string> out;
  for (const FolderFile& f : files) {
    // The first obstacle withholds the owner, and the rest of that owner's files are not examined.
    // If one contestant's JSON was edited, the receipt in words stays unwritten too.
    if (out.contains(f.owner)) continue;
    const std::string path = folder + "/" + f.name;
    // The entry itself is looked at before replace_problem is asked, because that function lets
    // directories and other non-regular files through, which must not be replaced here.
    const std::optional<platform::EntryKind> there = platform::entry_kind(path);
    if (there == platform::EntryKind::Link)
      out[f.owner] = shown_path(path) + " is a link, which kovel does not follow; it is kept";
    else if (there && there != platform::EntryKind::File)
      out[f.owner] = shown_path(path) + " is not a file; it is kept";
    else if (const auto problem = replace_problem(*f.file, path, inputs))
      out[f.owner] = problem->message;
  }
  return out;
}

// The files of kovel's kinds in `folder` that are none of `names`, as kovel
// made them.
std::vector<std::string> stale_files(const std::string& folder, const std::set<std::string>& names,
                                     const MadeFile* (*kind_of)(std::string_view name)) {
  std::vector<std::string> out;
  for (const platform::FolderEntry& entry : platform::folder_entries(folder).entries) {
    const MadeFile* file = kind_of(entry.name);
    // `names` holds the withheld files as well, so a file just kept for its owner is not taken for
    // a stale one.
    if (!file || entry.kind != platform::EntryKind::File || names.contains(entry.name)) continue;
    const platform::FileText f = platform::read_regular(folder + "/" + entry.name, file->max_bytes);
    // Removal asks more than replacement does: the kind must carry a digest and the digest must
    // match. A kind without one is never removed here.
    const std::optional<DigestForm> form = digest_form(file->kind);
    if (f.text && file->is_ours(*f.text) && form && check_digest(*f.text, *form) == Stamp::Matches)
      out.push_back(entry.name);
  }
  return out;
}

// Removes the new folder and what is left in it.
void clear_staging(const std::string& staging, const std::vector<std::string>& names) {
  // Failures are passed over, as the caller already has an error to report. The files go first
  // because a folder has to be empty to be removed.
  for (const std::string& name : names) platform::remove_file(staging + "/" + name);
  platform::remove_folder(staging);
}

}  // namespace

FolderWritten write_into_folder(const std::string& folder, const std::vector<FolderFile>& files,
                                const std::vector<std::string>& inputs,
                                const MadeFile* (*kind_of)(std::string_view name)) {
  FolderWritten out;
  // Withheld owners do not stop the run; the files of the others are still written.
  const std::map<std::string, std::string> withheld = withheld_owners(folder, files, inputs);
  for (const auto& [owner, why] : withheld) out.withheld.push_back(owner + ": " + why);
  std::set<std::string> names;  // of every file of the set, written or withheld
  for (const FolderFile& f : files) names.insert(f.name);
  // Made inside the target folder, so that the later moves stay within one file system and need
  // not copy.
  const platform::NewFolder staging = platform::make_folder(folder, ".kovel-new-");
  if (staging.error) {
    out.failed = "cannot write into " + shown_path(folder) + ": " + system_reason(staging.error->code);
    return out;
  }
  std::vector<std::string> staged;
  for (const FolderFile& f : files) {
    // Skipped by owner and not by name, which is what keeps one owner's files together.
    if (withheld.contains(f.owner)) continue;
    if (const auto error = write_made(*f.file, staging.path + "/" + f.name, f.text)) {
      clear_staging(staging.path, staged);
      platform::remove_file(staging.path + "/" + f.name);
      out.failed = write_error_message(*error);
      return out;
    }
    staged.push_back(f.name);
  }
  // Begins only when every staged file has been written whole, so a write that fails has replaced
  // nothing in the folder.
  for (std::size_t i = 0; i < staged.size(); i++)
    if (const auto error = platform::move_file(staging.path + "/" + staged[i], folder + "/" + staged[i])) {
      // Files before `i` have already left the staging folder, so just the rest is cleared. If the
      // third of five moves fails, `i` is 2, `written` holds two names and the message says 2 of
      // 5.
      clear_staging(staging.path, {staged.begin() + std::ptrdiff_t(i), staged.end()});
      out.failed = write_error_message(*error) + " (" + std::to_string(i) + " of " +
                   std::to_string(staged.size()) + " files were moved into place)";
      return out;
    } else {
      out.written.push_back(staged[i]);
    }
  // The moves have emptied the folder by now.
  platform::remove_folder(staging.path);
  // Old files go last: the failures above return before this point, and so leave them in place.
  std::vector<std::string> stale = stale_files(folder, names, kind_of);
  // Sorted so that `removed` does not depend on the order in which the folder lists its entries.
  std::sort(stale.begin(), stale.end());
  // remove_file returns something on failure, so `removed` names just the files that are really
  // gone.
  for (const std::string& name : stale)
    if (!platform::remove_file(folder + "/" + name)) out.removed.push_back(name);
  return out;
}
