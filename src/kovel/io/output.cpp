#include "kovel/io/output.h"

#include <cerrno>
#include <cstdio>

#include "kovel/io/messages.h"
#include "kovel/text/utf8.h"
#include "kovel/text/wrap.h"
#include "platform/system.h"

namespace {

bool out_failed = false;

}  // namespace

void complain(std::string_view message) {
  constexpr std::string_view PREFIX = "kovel: ";
  std::string line = std::string(PREFIX).append(message);
  // On a terminal, a long message is wrapped to its width, its lines
  // hanging under the message's first word, rather than split mid-word.
  const std::optional<int> width = platform::error_terminal_columns();
  if (width && *width > 40 && display_width(line) > std::size_t(*width)) {
    line = wrap_lines(std::string(PREFIX.size(), ' ').append(message), static_cast<std::size_t>(*width));
    line.replace(0, PREFIX.size(), PREFIX);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool write_out(std::string_view text) {
  if (out_failed) return false;
  errno = 0;
  const bool ok =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (ok) return true;
  const int err = errno != 0 ? errno : EIO;
  out_failed = true;
  complain("cannot write to standard output: " + errno_text(err));
  return false;
}
