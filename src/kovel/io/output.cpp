#include "kovel/io/output.h"

#include <cerrno>
#include <cstdio>

#include "kovel/io/messages.h"

namespace {

bool out_failed = false;

}  // namespace

void complain(std::string_view message) {
  std::string line = "kovel: ";
  line.append(message);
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
