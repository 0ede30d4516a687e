/*
 * Runs a shell command through std::system, passing its input and collecting both outputs through
 * temporary files that share one unique base name and are removed once read.
 */
#include "testutil.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string tempname(const char* tag) {
  char name[] = "/tmp/kovel-test-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return std::string(name) + tag;
}

}  // namespace

Outcome runshell(const std::string& command, const std::string& input) {
  const std::string base = tempname("");
  const std::string in = base + ".in", out = base + ".out", err = base + ".err";
  {
    // The inner scope closes the stream, so the input is flushed before the shell opens the file.
    std::ofstream f(in, std::ios::binary);
    f << input;
  }
  // The subshell makes the redirections cover a whole list: with "a; b" the output of both is
  // captured.
  const std::string full = "( " + command + " ) <" + in + " >" + out + " 2>" + err;
  const int raw = std::system(full.c_str());
  Outcome o;
  if (raw == -1) {
    o.status = -1;
  } else if (WIFEXITED(raw)) {
    o.status = WEXITSTATUS(raw);
  } else {
    o.status = 128 + WTERMSIG(raw);
  }
  o.out = slurp(out);
  o.err = slurp(err);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  std::remove(base.c_str());
  return o;
}
