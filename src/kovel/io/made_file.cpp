#include "kovel/io/made_file.h"

#include "kovel/io/messages.h"
#include "kovel/text/digest.h"
#include "platform/files.h"

namespace {

using Kind = platform::FileError::Kind;

Problem kept(const MadeFile& file, const std::string& path, Kept why, const std::string& detail = {}) {
  return Problem{kept_file_message(file, path, why, detail)};
}

// What the text of an existing file says of replacing it.
std::optional<Problem> judged_text(const MadeFile& file, const std::string& path, const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (file.is_ours(text)) {
    if (!file.stamped) return std::nullopt;
    switch (check_digest(text)) {
      case Stamp::Matches: return std::nullopt;
      case Stamp::Changed: return kept(file, path, Kept::Changed);
      case Stamp::None: return kept(file, path, Kept::Unstamped);
    }
  }
  // A report, above all, when the file's name was forgotten and the option
  // took the first report.
  if (text.find("\"kovel-calibration\"") != std::string::npos) return kept(file, path, Kept::HoldsReport);
  return kept(file, path, Kept::NotOurs);
}

}  // namespace

std::optional<Problem> replace_problem(const MadeFile& file, const std::string& path,
                                       const std::vector<std::string>& inputs) {
  const auto target = platform::file_id(path);
  if (!target) return std::nullopt;
  for (const std::string& input : inputs)
    if (platform::file_id(input) == target) return kept(file, path, Kept::IsInput, shown_path(input));
  const platform::FileText existing = platform::read_regular(path, file.max_bytes);
  if (existing.text) return judged_text(file, path, *existing.text);
  const platform::FileError& error = *existing.error;  // there is one where there is no text
  switch (error.kind) {
    case Kind::NotRegular:
    case Kind::IsDirectory: return std::nullopt;
    case Kind::TooLarge:
    case Kind::GrewTooLarge: return kept(file, path, Kept::TooLarge);
    default: return kept(file, path, Kept::Unreadable, system_reason(error.code));
  }
}
