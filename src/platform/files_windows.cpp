#include "platform/files.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "kovel/text.h"
#include "platform/windows.h"

using platform::Handle;
using platform::narrow;
using platform::widen;

namespace {

std::string reason(DWORD code) { return printable(platform::windowserror(code), Shown::Utf8); }

std::string shownpath(const std::string& path) { return printable(path, Shown::Utf8); }

bool separator(char c) { return c == '/' || c == '\\'; }

// Where the file's name starts: after its last separator, or after a
// drive's colon ("C:name").
std::size_t namestart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return slash + 1;
  if (path.size() >= 2 && path[1] == ':') return 2;
  return 0;
}

// The file's directory, as messages show it.
std::string directoryof(const std::string& path) {
  const std::size_t start = namestart(path);
  if (start == 0) return ".";
  if (start == 1) return path.substr(0, 1);
  return path.substr(0, separator(path[start - 1]) && path[start - 2] != ':' ? start - 1 : start);
}

// Opens an existing file or device to learn what it is, without reading or
// writing it.
HANDLE openexisting(const std::wstring& name, DWORD access) {
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Creates a new temporary file next to `path` (a name that no file has
// yet); returns its handle and name, or an invalid handle with the error.
HANDLE maketemp(const std::string& path, std::wstring& name, DWORD& error) {
  static std::atomic<unsigned> counter{0};
  std::string base = path.substr(namestart(path));
  // Keeps the temporary name within the longest name a directory takes.
  if (base.size() > 200) base.resize(200);
  const std::string prefix = path.substr(0, namestart(path)) + "." + base + ".";
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%08lx%04x.tmp", GetCurrentProcessId(),
                  (static_cast<unsigned>(GetTickCount64()) + counter++) & 0xffff);
    name = widen(prefix + tag);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

std::string cannotcreate(const std::string& path, DWORD error) {
  return "cannot create a file in " + shownpath(directoryof(path)) + " for " + shownpath(path) +
         ": " + reason(error);
}

std::optional<std::string> badfilename(const std::string& path) {
  if (path.empty()) return std::string("the output file name is empty");
  if (separator(path.back())) return shownpath(path) + " names a directory, not a file";
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return shownpath(path) + " is a directory";
  return std::nullopt;
}

// Where a write to a path goes: a file on a disk (or a new name) is replaced
// whole, through its links; a device or pipe is written through.
struct Target {
  enum Kind { Replace, Through, Refused } kind;
  std::wstring path;
  std::string error;
};

Target resolve(const std::string& path) {
  const std::wstring wide = widen(path);
  Handle h(openexisting(wide, 0));
  if (!h.valid()) {
    const DWORD error = GetLastError();
    if (missing(error)) return {Target::Replace, wide, {}};
    return {Target::Refused, wide, "cannot write " + shownpath(path) + ": " + reason(error)};
  }
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return {Target::Through, wide, {}};
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h.get(), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {Target::Refused, wide, shownpath(path) + " is a directory"};
  // A link is followed: its target is the file replaced.
  std::vector<wchar_t> final(32768);
  const DWORD n = GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                            FILE_NAME_NORMALIZED);
  if (n > 0 && n < final.size()) return {Target::Replace, std::wstring(final.data(), n), {}};
  return {Target::Replace, wide, {}};
}

FileId idof(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool writeall(HANDLE h, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk = content.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(h, content.data(), chunk, &written, nullptr)) return false;
    content.remove_prefix(written);
  }
  return true;
}

}  // namespace

long readsome(int fd, char* buffer, std::size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _read(fd, buffer, chunk);
}

bool writefd(int fd, std::string_view data) {
  while (!data.empty()) {
    const unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(data.size());
    const int n = _write(fd, data.data(), chunk);
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> probewritable(const std::string& path) {
  if (auto bad = badfilename(path)) return bad;
  const Target t = resolve(path);
  if (t.kind == Target::Refused) return t.error;
  if (t.kind != Target::Replace) return std::nullopt;
  std::wstring name;
  DWORD error = 0;
  const std::string target = narrow(t.path);
  HANDLE h = maketemp(target, name, error);
  if (h == INVALID_HANDLE_VALUE) return cannotcreate(target, error);
  CloseHandle(h);
  DeleteFileW(name.c_str());
  return std::nullopt;
}

std::optional<std::string> writewhole(const std::string& path, std::string_view content) {
  if (auto bad = badfilename(path)) return bad;
  const Target t = resolve(path);
  if (t.kind == Target::Refused) return t.error;
  if (t.kind == Target::Through) {
    Handle h(CreateFileW(t.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
    if (!h.valid() || !writeall(h.get(), content))
      return "cannot write " + shownpath(path) + ": " + reason(GetLastError());
    return std::nullopt;
  }
  std::wstring name;
  DWORD error = 0;
  const std::string target = narrow(t.path);
  HANDLE h = maketemp(target, name, error);
  if (h == INVALID_HANDLE_VALUE) return cannotcreate(target, error);
  bool ok = writeall(h, content) && FlushFileBuffers(h);
  if (!ok) error = GetLastError();
  CloseHandle(h);
  if (ok && !MoveFileExW(name.c_str(), t.path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileW(name.c_str());
    return "cannot write " + shownpath(path) + ": " + reason(error);
  }
  return std::nullopt;
}

std::optional<FileId> fileid(const std::string& path) {
  Handle h(openexisting(widen(path), 0));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return idof(info);
}

FileText readfile(const std::string& path, std::size_t limit, bool regularonly) {
  Handle h(openexisting(widen(path), GENERIC_READ));
  if (!h.valid()) return {std::nullopt, "cannot open: " + reason(GetLastError()), {}};
  FileText out;
  const DWORD type = GetFileType(h.get());
  BY_HANDLE_FILE_INFORMATION info;
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h.get(), &info)) {
    out.id = idof(info);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return {std::nullopt, "is a directory, not a report", out.id};
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit)
      return {std::nullopt, oversizetext(size, limit), out.id};
  } else if (regularonly) {
    return {std::nullopt,
            std::string("is ") + (type == FILE_TYPE_PIPE ? "a pipe" : "a device") +
                ", not a regular file; not read",
            out.id};
  }
  std::string text;
  std::vector<char> buf(65536);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;
      return {std::nullopt, "cannot read: " + reason(error), out.id};
    }
    if (n == 0) break;
    if (text.size() + n > limit)
      return {std::nullopt, overlimittext(limit), out.id};
    text.append(buf.data(), n);
  }
  out.text = std::move(text);
  return out;
}
