/*
 * Reads, replaces, lists, moves and removes files through the Win32 API. Both probe_writable and
 * write_whole first reject unusable names with bad_file_name, then let resolve choose between
 * replacing a disk file and writing through to a device or pipe. A replacement is built beside its
 * target by make_temp, flushed, closed and only then moved onto it. Reading runs through
 * read_pieces, which enforces the limit, and read_file merely collects what it hands over.
 * Failures carry the GetLastError code, which has to be fetched before another system call can
 * overwrite it.
 */
#include "platform/files.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/windows.h"

namespace platform {

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

// Where the file's name starts: after its last separator, or after a
// drive's colon ("C:name").
std::size_t name_start(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return slash + 1;
  if (path.size() >= 2 && path[1] == ':') return 2;
  return 0;
}

// The file's directory, as messages show it.
std::string directory_of(const std::string& path) {
  // Traced: "C:\a\b.txt" has start 5 and gives "C:\a"; "C:\b" has start 3 and keeps its separator,
  // giving "C:\", because "C:" alone would mean the drive's current directory; "C:name" gives
  // "C:". Starts 0 and 1 return earlier, so path[start - 2] is in range.
  const std::size_t start = name_start(path);
  if (start == 0) return ".";
  if (start == 1) return path.substr(0, 1);
  return path.substr(0, separator(path[start - 1]) && path[start - 2] != ':' ? start - 1 : start);
}

// Opens an existing file or device to learn what it is, without reading or
// writing it.
HANDLE open_existing(const std::wstring& name, DWORD access) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened at all, and the callers
  // could not report it as one. Sharing read, write and delete keeps this handle from getting in
  // the way of other programs' use of the file.
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Creates a new temporary file next to `path` (a name that no file has
// yet); returns its handle and name, or an invalid handle with the error.
HANDLE make_temp(const std::string& path, std::wstring& name, DWORD& error) {
  // Shared by all calls and atomic, so two calls within the same clock tick, even on different
  // threads, still get different numbers.
  static std::atomic<unsigned> counter{0};
  std::string base = path.substr(name_start(path));
  // Keeps the temporary name within the longest name a directory takes.
  if (base.size() > 200) base.resize(200);
  const std::string prefix = path.substr(0, name_start(path)) + "." + base + ".";
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[32];
    // Eight hex digits of the process id, then the low 16 bits of clock plus counter: process
    // 0x1a2c with a sum of 0x1234f gives "00001a2c234f.tmp".
    std::snprintf(tag, sizeof tag, "%08lx%04x.tmp", GetCurrentProcessId(),
                  (static_cast<unsigned>(GetTickCount64()) + counter++) & 0xffff);
    name = widen(prefix + tag);
    // CREATE_NEW fails if the name is taken, so an existing file is never overwritten. Share mode
    // 0 keeps others from opening the file until the handle is closed, which also means that it
    // must be closed before it is moved or deleted by name.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    error = GetLastError();
    // Only a name collision is worth another attempt; any other error, such as a denied directory,
    // would come back each time.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// The DWORD code is kept as an int; system_error_text casts it back before looking up its text.
FileError failure(FileError::Kind kind, const std::string& path, DWORD code = 0) {
  return {kind, static_cast<int>(code), path, {}, 0, SpecialFile::Other};
}

FileError cannot_create(const std::string& path, DWORD code) {
  return {FileError::Kind::CannotCreate, static_cast<int>(code), path, directory_of(path), 0,
          SpecialFile::Other};
}

std::optional<FileError> bad_file_name(const std::string& path) {
  if (path.empty()) return failure(FileError::Kind::EmptyName, path);
  if (separator(path.back())) return failure(FileError::Kind::NamesDirectory, path);
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit among them, so it must be
  // ruled out first or a new name would pass for a directory.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return failure(FileError::Kind::IsDirectory, path);
  return std::nullopt;
}

// Where a write to a path goes: a file on a disk (or a new name) is replaced
// whole, through its links; a device or pipe is written through.
struct Target {
  enum Kind { Replace, Through, Refused } kind;
  std::wstring path;
  std::optional<FileError> error;
};

Target resolve(const std::string& path) {
  const std::wstring wide = widen(path);
  Handle h(open_existing(wide, 0));
  if (!h.valid()) {
    const DWORD error = GetLastError();
    // A missing folder on the way also counts as a new name here; make_temp then fails in it, and
    // the caller reports CannotCreate.
    if (missing(error)) return {Target::Replace, wide, {}};
    return {Target::Refused, wide, failure(FileError::Kind::CannotWrite, path, error)};
  }
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return {Target::Through, wide, {}};
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h.get(), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {Target::Refused, wide, failure(FileError::Kind::IsDirectory, path)};
  // A link is followed: its target is the file replaced.
  std::vector<wchar_t> final(32768);
  // Returns the length without the ending null on success, the size needed when the buffer is too
  // small, and 0 on failure. Only a result from 1 to below the buffer size is therefore a usable
  // name; otherwise the name as given is used.
  const DWORD n = GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                            FILE_NAME_NORMALIZED);
  if (n > 0 && n < final.size()) return {Target::Replace, std::wstring(final.data(), n), {}};
  return {Target::Replace, wide, {}};
}

FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  // The volume's serial number tells apart files on different volumes that share an index. The
  // index is joined from two halves: high 1 and low 2 make 0x100000002.
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool write_handle(HANDLE h, std::string_view content) {
  while (!content.empty()) {
    // WriteFile takes a 32-bit count, so larger content goes in pieces of at most 1 GiB: 2.5 GiB
    // is asked for as 1, 1 and 0.5 GiB. The view moves on by what was actually written, not by
    // what was asked for.
    const DWORD chunk = content.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(h, content.data(), chunk, &written, nullptr)) return false;
    content.remove_prefix(written);
  }
  return true;
}

}  // namespace

long read_some(int fd, char* buffer, std::size_t size) {
  // _read returns its count as an int, which 1 GiB still fits. A shorter read than asked for is
  // within the contract, so no loop is needed.
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _read(fd, buffer, chunk);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(data.size());
    const int n = _write(fd, data.data(), chunk);
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<FileError> probe_writable(const std::string& path) {
  if (auto bad = bad_file_name(path)) return bad;
  const Target t = resolve(path);
  if (t.kind == Target::Refused) return t.error;
  if (t.kind != Target::Replace) return std::nullopt;
  std::wstring name;
  DWORD error = 0;
  const std::string target = narrow(t.path);
  // Takes the same first step as write_whole, so a directory that allows no new file is found out
  // before there is any content to write.
  HANDLE h = make_temp(target, name, error);
  if (h == INVALID_HANDLE_VALUE) return cannot_create(target, error);
  CloseHandle(h);
  DeleteFileW(name.c_str());
  return std::nullopt;
}

std::optional<FileError> write_whole(const std::string& path, std::string_view content) {
  if (auto bad = bad_file_name(path)) return bad;
  const Target t = resolve(path);
  if (t.kind == Target::Refused) return t.error;
  if (t.kind == Target::Through) {
    Handle h(CreateFileW(t.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
    if (!h.valid() || !write_handle(h.get(), content))
      return failure(FileError::Kind::CannotWrite, path, GetLastError());
    return std::nullopt;
  }
  std::wstring name;
  DWORD error = 0;
  const std::string target = narrow(t.path);
  // A file that is replaced keeps its attributes (hidden, archive and
  // their kin), as far as Windows lets them be set again.
  const DWORD old_attributes = GetFileAttributesW(t.path.c_str());
  HANDLE h = make_temp(target, name, error);
  if (h == INVALID_HANDLE_VALUE) return cannot_create(target, error);
  bool ok = write_handle(h, content) && FlushFileBuffers(h);
  // Saved before CloseHandle, which may change the last error.
  if (!ok) error = GetLastError();
  CloseHandle(h);
  // The temporary file lies in the target's directory, so this is a rename on one volume and not a
  // copy. The content was flushed before, so the name does not come to point at data still waiting
  // to be written.
  if (ok && !MoveFileExW(name.c_str(), t.path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileW(name.c_str());
    return failure(FileError::Kind::CannotWrite, path, error);
  }
  // These attributes were read before the move, since afterwards the name leads to the new file.
  // An invalid value means there was no file to take them from. A failure here is not reported, as
  // the content is already in place.
  if (old_attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(t.path.c_str(),
                       old_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                         FILE_ATTRIBUTE_READONLY));
  return std::nullopt;
}

std::optional<FileId> file_id(const std::string& path) {
  Handle h(open_existing(widen(path), 0));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return id_of(info);
}

std::optional<FileError> read_pieces(const std::string& path, std::uint64_t limit, bool regular_only,
                                     const std::function<void(std::string_view)>& piece, FileId* id) {
  Handle h(open_existing(widen(path), GENERIC_READ));
  if (!h.valid()) return failure(FileError::Kind::CannotOpen, path, GetLastError());
  const DWORD type = GetFileType(h.get());
  BY_HANDLE_FILE_INFORMATION info;
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h.get(), &info)) {
    // Set before the checks below, so the caller learns the identity even of a file that is
    // refused as a directory or as too large. For a pipe or device `id` is left untouched.
    if (id) *id = id_of(info);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failure(FileError::Kind::IsDirectory, path);
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // A file of exactly `limit` bytes is accepted.
    if (size > limit) {
      FileError error = failure(FileError::Kind::TooLarge, path);
      error.size = size;
      return error;
    }
  } else if (regular_only) {
    FileError error = failure(FileError::Kind::NotRegular, path);
    error.special = type == FILE_TYPE_PIPE ? SpecialFile::Pipe : SpecialFile::Device;
    return error;
  }
  std::uint64_t read = 0;
  std::vector<char> buf(65536);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      const DWORD error = GetLastError();
      // The writer has closed its end of the pipe: this is how the end of piped input shows, not a
      // failure.
      if (error == ERROR_BROKEN_PIPE) break;
      return failure(FileError::Kind::CannotRead, path, error);
    }
    if (n == 0) break;
    read += n;
    // Checked before the piece is handed on, so `piece` never gets more than `limit` bytes in
    // total. It may already have received earlier pieces when an error comes back: with a limit of
    // 100000 and two full reads of 65536, it sees the first and the second is refused.
    if (read > limit) return failure(FileError::Kind::GrewTooLarge, path);
    piece(std::string_view(buf.data(), n));
  }
  return std::nullopt;
}

FileText read_file(const std::string& path, std::size_t limit, bool regular_only) {
  FileText out;
  std::string text;
  // On an error the text gathered so far is dropped, so a caller never mistakes part of a file for
  // the whole.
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

EntryKind kind_of(DWORD attributes) {
  // Tested first because a link to a folder carries the directory bit as well; reported as Folder,
  // it would invite a caller to walk out of the tree.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & (FILE_ATTRIBUTE_DEVICE)) return EntryKind::Other;
  return EntryKind::File;
}

}  // namespace

FolderList folder_entries(const std::string& folder) {
  FolderList out;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    out.error = failure(FileError::Kind::CannotList, folder, GetLastError());
    return out;
  }
  do {
    const std::string name = narrow(found.cFileName);
    if (name != "." && name != "..") out.entries.push_back({name, kind_of(found.dwFileAttributes)});
  } while (FindNextFileW(h, &found));
  // FindNextFileW returns false both at the end and on a failure, and only the code tells them
  // apart. It is read before FindClose can change it. After a failure the entries found so far
  // stay in the result beside the error.
  if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES)
    out.error = failure(FileError::Kind::CannotList, folder, code);
  FindClose(h);
  return out;
}

std::optional<EntryKind> entry_kind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // GetFileAttributesW describes a link itself and not its target, so kind_of can see the link.
  return kind_of(attributes);
}

NewFolder make_folder(const std::string& parent, const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  DWORD code = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%08lx%04x", GetCurrentProcessId(),
                  (static_cast<unsigned>(GetTickCount64()) + counter++) & 0xffff);
    const std::string name = parent + "\\" + prefix + tag;
    // Creation fails if the name exists, so a returned folder was made by this very call; a
    // collision leads to the next number, up to 100 attempts.
    if (CreateDirectoryW(widen(name).c_str(), nullptr)) return {name, std::nullopt};
    code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) break;
  }
  return {"", failure(FileError::Kind::CannotCreate, parent, code)};
}

std::optional<FileError> move_file(const std::string& from, const std::string& to) {
  // A link at `to` is itself replaced: MoveFileEx does not follow it.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::nullopt;
  FileError error = failure(FileError::Kind::CannotMove, from, GetLastError());
  error.directory = to;
  return error;
}

std::optional<FileError> remove_file(const std::string& path) {
  if (DeleteFileW(widen(path).c_str())) return std::nullopt;
  return failure(FileError::Kind::CannotRemove, path, GetLastError());
}

std::optional<FileError> remove_folder(const std::string& path) {
  // Fails on a folder that still has entries, so nothing inside is ever removed along with it.
  if (RemoveDirectoryW(widen(path).c_str())) return std::nullopt;
  return failure(FileError::Kind::CannotRemove, path, GetLastError());
}

}  // namespace platform
