/*
 * Writes results to standard output and messages to standard error, and remembers the first failed
 * write so that it is reported only once.
 */
#include "kovel/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kovel/text.h"

namespace {

bool outfailed = false;

std::string reason(int err) { return printable(std::strerror(err)); }

}  // namespace

void complain(std::string_view message) {
  std::string line = "kovel: ";
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool writeout(std::string_view text) {
  if (outfailed) return false;
  // Cleared so that an older error is not reported as this one; a failure that sets no errno is
  // reported as EIO.
  errno = 0;
  const bool ok =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (ok) return true;
  const int err = errno != 0 ? errno : EIO;
  outfailed = true;
  complain("cannot write to standard output: " + reason(err));
  return false;
}
