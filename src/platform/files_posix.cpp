#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

long read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

bool write_all(int fd, std::string_view data) {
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
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a new temporary file next to `path`; returns its descriptor and
// name, or -1 with errno set.
int make_temp(const std::string& path, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // "." + base + ".XXXXXX" must stay within the longest name a directory
  // takes, whatever the length of the file's own name.
  if (base.size() > 200) base.resize(200);
  const std::string dir = directory_of(path);
  std::vector<char> templ;
  const std::string pattern = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  templ.assign(pattern.begin(), pattern.end());
  templ.push_back('\0');
  const int fd = mkostemp(templ.data(), O_CLOEXEC);
  if (fd >= 0) name.assign(templ.data());
  return fd;
}

FileError failure(FileError::Kind kind, const std::string& path, int code = 0) {
  return {kind, code, path, {}, 0, SpecialFile::Other};
}

FileError cannot_create(const std::string& path, int code) {
  return {FileError::Kind::CannotCreate, code, path, directory_of(path), 0, SpecialFile::Other};
}

// A name that cannot become the file, whatever the directory allows.
std::optional<FileError> bad_file_name(const std::string& path) {
  if (path.empty()) return failure(FileError::Kind::EmptyName, path);
  if (path.back() == '/') return failure(FileError::Kind::NamesDirectory, path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return failure(FileError::Kind::IsDirectory, path);
  return std::nullopt;
}

// The descriptor number that ends a name, or nothing when the rest is not
// a plain decimal number.
std::optional<int> descriptor_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 7 || (digits.size() > 1 && digits[0] == '0'))
    return std::nullopt;
  int fd = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    fd = fd * 10 + (ch - '0');
  }
  return fd;
}

// Where a write to a path goes once its symbolic links are followed.
struct Target {
  enum Kind { Replace, Through, Descriptor, Refused } kind;
  std::string path;  // Replace: the regular file (or new name) to replace
  int fd = -1;       // Descriptor: one of this process's own
  std::optional<FileError> error;  // Refused
};

// The descriptor of this process that a /dev/fd or /proc name stands for
// (/dev/stdout and its kin are links to such names).
std::optional<int> own_descriptor(const std::string& path) {
  const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(getpid()) + "/fd/"};
  for (const std::string& prefix : prefixes) {
    if (!path.starts_with(prefix)) continue;
    return descriptor_number(std::string_view(path).substr(prefix.size()));
  }
  return std::nullopt;
}

// Follows the symbolic links of `path` to what a write should reach: a
// regular file or a new name is replaced whole, a device, FIFO or socket is
// written through, and a descriptor of this process is written to directly.
Target resolve(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    if (const auto fd = own_descriptor(p)) return {Target::Descriptor, p, *fd, {}};
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return {Target::Replace, p, -1, {}};
    if (S_ISREG(st.st_mode)) return {Target::Replace, p, -1, {}};
    if (S_ISDIR(st.st_mode))
      return {Target::Refused, p, -1, failure(FileError::Kind::IsDirectory, path)};
    if (!S_ISLNK(st.st_mode)) return {Target::Through, p, -1, {}};
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return {Target::Refused, p, -1, failure(FileError::Kind::CannotFollow, p, errno)};
    const std::string link(buf.data(), static_cast<std::size_t>(n));
    p = link.starts_with('/') ? link : directory_of(p) + "/" + link;
  }
  return {Target::Refused, path, -1, failure(FileError::Kind::CannotFollow, path, ELOOP)};
}

// Writes into an existing device, FIFO or socket; a FIFO that nobody reads
// is an error, not a wait.
std::optional<FileError> write_through(const std::string& name, const std::string& path,
                                       std::string_view content) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(errno == ENXIO ? FileError::Kind::NoReader : FileError::Kind::CannotWrite, name, errno);
  const int flags = fcntl(fd, F_GETFL);
  bool ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && write_all(fd, content);
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return failure(FileError::Kind::CannotWrite, name, err);
  return std::nullopt;
}

// Whether a device is known to refuse every write: Linux's full device
// (character device 1, 7), which says "No space left on device".
bool refuses_writes(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 7;
}

// What can be known of a device before writing to it: that it cannot be
// opened for writing, or refuses every write. A FIFO with no reader cannot
// be opened at all; one with a reader is held open to the end, for its
// reader would take a close for the end of what it reads.
std::optional<FileError> probe_device(const std::string& name, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISSOCK(st.st_mode)) return std::nullopt;
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(errno == ENXIO && S_ISFIFO(st.st_mode) ? FileError::Kind::NoReader
                                                                    : FileError::Kind::CannotWrite,
                             name, errno);
  if (S_ISFIFO(st.st_mode)) return std::nullopt;  // held open until the program ends
  close(fd);
  if (refuses_writes(st)) return failure(FileError::Kind::CannotWrite, name, ENOSPC);
  return std::nullopt;
}

}  // namespace

std::optional<FileError> probe_writable(const std::string& path) {
  if (auto bad = bad_file_name(path)) return bad;
  const Target t = resolve(path);
  if (t.kind == Target::Refused) return t.error;
  if (t.kind == Target::Through) return probe_device(path, t.path);
  if (t.kind != Target::Replace) return std::nullopt;
  std::string name;
  const int fd = make_temp(t.path, name);
  if (fd < 0) return cannot_create(t.path, errno);
  close(fd);
  unlink(name.c_str());
  return std::nullopt;
}

std::optional<FileError> write_whole(const std::string& path, std::string_view content) {
  if (auto bad = bad_file_name(path)) return bad;
  const Target t = resolve(path);
  switch (t.kind) {
    case Target::Refused: return t.error;
    case Target::Through: return write_through(path, t.path, content);
    case Target::Descriptor:
      // What was written to standard output before comes first.
      std::fflush(stdout);
      if (fcntl(t.fd, F_GETFD) < 0 || !write_all(t.fd, content))
        return failure(FileError::Kind::CannotWrite, path, errno);
      return std::nullopt;
    case Target::Replace: break;
  }
  std::string name;
  const int fd = make_temp(t.path, name);
  if (fd < 0) return cannot_create(t.path, errno);
  // A file that is replaced keeps its mode, and its owner and group where
  // this process may set them; a new one gets the permissions an ordinary
  // new file would get, not the owner-only mode of a temporary file.
  struct stat old;
  mode_t mode;
  if (stat(t.path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not ours to give away: the new file stays this process's own.
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, content) && fsync(fd) == 0;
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
    return failure(FileError::Kind::CannotWrite, path, err);
  }
  // Make the rename itself durable.
  const int dirfd = open(directory_of(t.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
  return std::nullopt;
}

std::optional<FileId> file_id(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

SpecialFile special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return SpecialFile::Fifo;
  if (S_ISCHR(mode)) return SpecialFile::CharacterDevice;
  if (S_ISBLK(mode)) return SpecialFile::BlockDevice;
  if (S_ISSOCK(mode)) return SpecialFile::Socket;
  return SpecialFile::Other;
}

}  // namespace

std::optional<FileError> read_pieces(const std::string& path, std::uint64_t limit, bool regular_only,
                                     const std::function<void(std::string_view)>& piece, FileId* id) {
  // Opening without blocking: a FIFO with no writer must not stall the read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regular_only ? O_NONBLOCK : 0));
  if (fd < 0) return failure(FileError::Kind::CannotOpen, path, errno);
  const auto refuse = [&](FileError error) {
    close(fd);
    return error;
  };
  struct stat st;
  if (fstat(fd, &st) == 0) {
    if (id) *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    if (S_ISDIR(st.st_mode)) return refuse(failure(FileError::Kind::IsDirectory, path));
    if (regular_only && !S_ISREG(st.st_mode)) {
      FileError error = failure(FileError::Kind::NotRegular, path);
      error.special = special_kind(st.st_mode);
      return refuse(error);
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) {
      FileError error = failure(FileError::Kind::TooLarge, path);
      error.size = static_cast<std::uint64_t>(st.st_size);
      return refuse(error);
    }
  }
  std::uint64_t read = 0;
  char buf[65536];
  for (;;) {
    const long n = read_some(fd, buf, sizeof buf);
    if (n < 0) return refuse(failure(FileError::Kind::CannotRead, path, errno));
    if (n == 0) break;
    read += static_cast<std::uint64_t>(n);
    if (read > limit) return refuse(failure(FileError::Kind::GrewTooLarge, path));
    piece(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  close(fd);
  return std::nullopt;
}

FileText read_file(const std::string& path, std::size_t limit, bool regular_only) {
  FileText out;
  std::string text;
  if (auto error = read_pieces(path, limit, regular_only, [&](std::string_view p) { text.append(p); }, &out.id)) {
    out.error = std::move(error);
    return out;
  }
  out.text = std::move(text);
  return out;
}

}  // namespace platform

namespace platform {

namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

}  // namespace

FolderList folder_entries(const std::string& folder) {
  FolderList out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    out.error = failure(FileError::Kind::CannotList, folder, errno);
    return out;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const bool known = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    out.entries.push_back({name, known ? kind_of(st.st_mode) : EntryKind::Other});
    errno = 0;
  }
  if (errno != 0) out.error = failure(FileError::Kind::CannotList, folder, errno);
  closedir(dir);
  return out;
}

std::optional<EntryKind> entry_kind(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return kind_of(st.st_mode);
}

NewFolder make_folder(const std::string& parent, const std::string& prefix) {
  std::string name = parent + "/" + prefix + "XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return {"", failure(FileError::Kind::CannotCreate, name, errno)};
  return {buffer.data(), std::nullopt};
}

std::optional<FileError> move_file(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  FileError error = failure(FileError::Kind::CannotMove, from, errno);
  error.directory = to;
  return error;
}

std::optional<FileError> remove_file(const std::string& path) {
  if (unlink(path.c_str()) == 0) return std::nullopt;
  return failure(FileError::Kind::CannotRemove, path, errno);
}

std::optional<FileError> remove_folder(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return std::nullopt;
  return failure(FileError::Kind::CannotRemove, path, errno);
}

}  // namespace platform
