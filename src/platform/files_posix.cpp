#include "platform/files.h"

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

std::string reason(int err) { return printable(std::strerror(err)); }

}  // namespace

long readsome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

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
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // "." + base + ".XXXXXX" must stay within the longest name a directory
  // takes, whatever the length of the file's own name.
  if (base.size() > 200) base.resize(200);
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

// Where a write to a path goes once its symbolic links are followed.
struct Target {
  enum Kind { Replace, Through, Descriptor, Refused } kind;
  std::string path;  // Replace: the regular file (or new name) to replace
  int fd = -1;       // Descriptor: one of this process's own
  std::string error; // Refused
};

// The descriptor of this process that a /dev/fd or /proc name stands for
// (/dev/stdout and its kin are links to such names).
std::optional<int> owndescriptor(const std::string& path) {
  const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(getpid()) + "/fd/"};
  for (const std::string& prefix : prefixes) {
    if (!path.starts_with(prefix)) continue;
    std::int64_t fd = 0;
    if (parsewhole(std::string_view(path).substr(prefix.size()), 0, 1 << 20, fd))
      return std::nullopt;  // not a descriptor number
    return static_cast<int>(fd);
  }
  return std::nullopt;
}

// Follows the symbolic links of `path` to what a write should reach: a
// regular file or a new name is replaced whole, a device, FIFO or socket is
// written through, and a descriptor of this process is written to directly.
Target resolve(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    if (const auto fd = owndescriptor(p)) return {Target::Descriptor, p, *fd, {}};
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return {Target::Replace, p, -1, {}};
    if (S_ISREG(st.st_mode)) return {Target::Replace, p, -1, {}};
    if (S_ISDIR(st.st_mode))
      return {Target::Refused, p, -1, printable(path, Shown::Utf8) + " is a directory"};
    if (!S_ISLNK(st.st_mode)) return {Target::Through, p, -1, {}};
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n < 0)
      return {Target::Refused, p, -1, "cannot follow " + printable(p, Shown::Utf8) + ": " + reason(errno)};
    const std::string link(buf.data(), static_cast<std::size_t>(n));
    p = link.starts_with('/') ? link : directoryof(p) + "/" + link;
  }
  return {Target::Refused, path, -1,
          "cannot follow " + printable(path, Shown::Utf8) + ": " + reason(ELOOP)};
}

// Writes into an existing device, FIFO or socket; a FIFO that nobody reads
// is an error, not a wait.
std::optional<std::string> writethrough(const std::string& shown, const std::string& path,
                                        std::string_view content) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "cannot write " + shown + ": " + reason(errno);
  const int flags = fcntl(fd, F_GETFL);
  bool ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && writefd(fd, content);
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return "cannot write " + shown + ": " + reason(err);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> probewritable(const std::string& path) {
  if (auto bad = badfilename(path)) return bad;
  const Target t = resolve(path);
  if (t.kind == Target::Refused) return t.error;
  if (t.kind != Target::Replace) return std::nullopt;
  std::string name;
  const int fd = maketemp(t.path, name);
  if (fd < 0) return cannotcreate(t.path, errno);
  close(fd);
  unlink(name.c_str());
  return std::nullopt;
}

std::optional<std::string> writewhole(const std::string& path, std::string_view content) {
  if (auto bad = badfilename(path)) return bad;
  const std::string shown = printable(path, Shown::Utf8);
  const Target t = resolve(path);
  switch (t.kind) {
    case Target::Refused: return t.error;
    case Target::Through: return writethrough(shown, t.path, content);
    case Target::Descriptor:
      // What was written to standard output before comes first.
      std::fflush(stdout);
      if (fcntl(t.fd, F_GETFD) < 0 || !writefd(t.fd, content))
        return "cannot write " + shown + ": " + reason(errno);
      return std::nullopt;
    case Target::Replace: break;
  }
  std::string name;
  const int fd = maketemp(t.path, name);
  if (fd < 0) return cannotcreate(t.path, errno);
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
  if (ok && rename(name.c_str(), t.path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(name.c_str());
    return "cannot write " + shown + ": " + reason(err);
  }
  // Make the rename itself durable.
  const int dirfd = open(directoryof(t.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
  return std::nullopt;
}

std::optional<FileId> fileid(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

static const char* kindoffile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

FileText readfile(const std::string& path, std::size_t limit, bool regularonly) {
  // Opening without blocking: a FIFO with no writer must not stall the read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regularonly ? O_NONBLOCK : 0));
  if (fd < 0) return {std::nullopt, "cannot open: " + reason(errno), {}};
  FileText out;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    out.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    if (S_ISDIR(st.st_mode)) {
      close(fd);
      return {std::nullopt, "is a directory, not a report", out.id};
    }
    if (regularonly && !S_ISREG(st.st_mode)) {
      close(fd);
      return {std::nullopt, std::string("is ") + kindoffile(st.st_mode) + ", not a regular file; not read",
              out.id};
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) {
      close(fd);
      return {std::nullopt, oversizetext(static_cast<std::uint64_t>(st.st_size), limit), out.id};
    }
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const long n = readsome(fd, buf, sizeof buf);
    if (n < 0) {
      const int err = errno;
      close(fd);
      return {std::nullopt, "cannot read: " + reason(err), out.id};
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      close(fd);
      return {std::nullopt, overlimittext(limit), out.id};
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  out.text = std::move(text);
  return out;
}
