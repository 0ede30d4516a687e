#include "kovel/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kovel/text.h"

namespace {

bool outfailed = false;

std::string reason(int err) { return printable(std::strerror(err)); }

}  // namespace

bool writefd(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void complain(std::string_view message) {
  std::string line = "kovel: ";
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool writeout(std::string_view text) {
  if (outfailed) return false;
  errno = 0;
  const bool ok =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (ok) return true;
  const int err = errno != 0 ? errno : EIO;
  outfailed = true;
  complain("cannot write to standard output: " + reason(err));
  return false;
}

namespace {

// The file's directory, as a path to create a sibling in.
std::string directoryof(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a new temporary file next to `path`; returns its descriptor and
// name, or -1 with errno set.
int maketemp(const std::string& path, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string dir = directoryof(path);
  std::vector<char> templ;
  const std::string pattern = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  templ.assign(pattern.begin(), pattern.end());
  templ.push_back('\0');
  const int fd = mkostemp(templ.data(), O_CLOEXEC);
  if (fd >= 0) name.assign(templ.data());
  return fd;
}

std::string cannotcreate(const std::string& path, int err) {
  return "cannot create a file in " + printable(directoryof(path), Shown::Utf8) + " for " +
         printable(path, Shown::Utf8) + ": " + reason(err);
}

// A name that cannot become the file, whatever the directory allows.
std::optional<std::string> badfilename(const std::string& path) {
  if (path.empty()) return std::string("the output file name is empty");
  if (path.back() == '/') return printable(path, Shown::Utf8) + " names a directory, not a file";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return printable(path, Shown::Utf8) + " is a directory";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> probewritable(const std::string& path) {
  if (auto bad = badfilename(path)) return bad;
  std::string name;
  const int fd = maketemp(path, name);
  if (fd < 0) return cannotcreate(path, errno);
  close(fd);
  unlink(name.c_str());
  return std::nullopt;
}

std::optional<std::string> writewhole(const std::string& path, std::string_view content) {
  if (auto bad = badfilename(path)) return bad;
  std::string name;
  const int fd = maketemp(path, name);
  if (fd < 0) return cannotcreate(path, errno);
  // The new file gets the permissions an ordinary new file would get, not
  // the owner-only mode of a temporary file.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && writefd(fd, content) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(name.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(name.c_str());
    return "cannot write " + printable(path, Shown::Utf8) + ": " + reason(err);
  }
  // Make the rename itself durable.
  const int dirfd = open(directoryof(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
  return std::nullopt;
}

FileText readbounded(const std::string& path, std::size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {std::nullopt, "cannot open: " + reason(errno)};
  struct stat st;
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      close(fd);
      return {std::nullopt, "is a directory, not a report"};
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) {
      close(fd);
      return {std::nullopt, "is " + std::to_string(st.st_size) + " bytes, larger than any report (" +
                                std::to_string(limit) + " bytes at most); not read"};
    }
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return {std::nullopt, "cannot read: " + reason(err)};
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      close(fd);
      return {std::nullopt, "is larger than any report (" + std::to_string(limit) +
                                " bytes at most); not read further"};
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return {std::move(text), ""};
}
