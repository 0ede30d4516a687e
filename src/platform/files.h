// Files as kovel reads and writes them: descriptors read and written, files
// read whole within a bound, the identity that makes two names one file,
// and output files replaced whole or not at all. Each system has its side
// (files_posix.cpp, files_windows.cpp). Failures come back as a kind, the
// system's error code and the paths concerned; the caller words them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The descriptors of standard input and output.
inline constexpr int STDIN_DESCRIPTOR = 0;
inline constexpr int STDOUT_DESCRIPTOR = 1;

// Reads at most `size` bytes from a descriptor, retrying after
// interruptions: the count read, 0 at the end, or -1 with errno set.
long read_some(int fd, char* buffer, std::size_t size);

// Writes all of `data` to a descriptor, retrying after interruptions.
bool write_all(int fd, std::string_view data);

// What a file that is not a regular file is.
enum class SpecialFile { Fifo, CharacterDevice, BlockDevice, Socket, Pipe, Device, Other };

// Why a file could not be read or written.
struct FileError {
  enum class Kind {
    EmptyName,       // the output file name is empty
    NamesDirectory,  // the name ends in a separator
    IsDirectory,     // the file is a directory
    CannotFollow,    // a symbolic link at `path` cannot be followed
    CannotCreate,    // no new file can be made in `directory` for `path`
    CannotWrite,
    CannotOpen,
    CannotRead,
    TooLarge,        // `size` bytes, over the limit, known before reading
    GrewTooLarge,    // it passed the limit while being read
    NotRegular,      // a FIFO, device or socket where only a file is read
    NoReader,        // a FIFO that no process reads
    CannotList,      // the folder's entries cannot be read
    CannotMove,      // the file at `path` cannot be moved to `directory`'s name for it
    CannotRemove,
  };
  Kind kind;
  int code = 0;           // the system's error code, 0 where there is none
  std::string path;       // the name the caller gave, or where it led
  std::string directory;  // CannotCreate: the directory of the new file
  std::uint64_t size = 0;                    // TooLarge
  SpecialFile special = SpecialFile::Other;  // NotRegular
};

// Checks, without leaving anything behind, that a file can be created next
// to `path`, so that a long run does not end in a file it cannot write; a
// device is opened for writing, and one known to refuse every write (Linux's
// full device) fails at once. A FIFO must have a reader already; it is held
// open until the program ends, so that its reader sees no end before the
// document that is written to it later.
std::optional<FileError> probe_writable(const std::string& path);

// Writes `content` to a temporary file in the same directory, flushes it to
// the disk and renames it onto `path`, following links to their target. A
// device or pipe is written through, and a name of one of this process's
// own descriptors is written to directly. On any failure the temporary
// file is removed and an existing file at `path` is left as it was.
std::optional<FileError> write_whole(const std::string& path, std::string_view content);

// What makes two names one file.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

// The file a path names, its links followed; nothing when there is none.
std::optional<FileId> file_id(const std::string& path);

// A whole file's text, or why it was not read.
struct FileText {
  std::optional<std::string> text;
  std::optional<FileError> error;  // when there is no text
  FileId id;                       // of the file read
};

// Reads a whole file of at most `limit` bytes, refusing a larger file
// without reading it whole. With `regular_only`, only a regular file is
// read: a FIFO, device or socket is refused without being waited on.
FileText read_file(const std::string& path, std::size_t limit, bool regular_only);

// Reads a file in pieces, each handed to `piece` as it is read, so that a
// file of any size is read without being held whole; what read_file refuses
// this refuses alike, and a file that passes `limit` bytes is refused once
// it does. Nothing where it was read to its end; `id` is the file read.
std::optional<FileError> read_pieces(const std::string& path, std::uint64_t limit, bool regular_only,
                                     const std::function<void(std::string_view)>& piece, FileId* id = nullptr);

inline FileText read_bounded(const std::string& path, std::size_t limit) {
  return read_file(path, limit, false);
}

inline FileText read_regular(const std::string& path, std::size_t limit) {
  return read_file(path, limit, true);
}

// What an entry of a folder is, a link not followed.
enum class EntryKind { File, Folder, Link, Other };
struct FolderEntry {
  std::string name;
  EntryKind kind;
};

// The entries of a folder, but "." and ".."; or why they cannot be read.
struct FolderList {
  std::vector<FolderEntry> entries;
  std::optional<FileError> error;
};
FolderList folder_entries(const std::string& folder);

// What `path` is, a link there not followed; nothing where nothing is.
std::optional<EntryKind> entry_kind(const std::string& path);

// A new folder inside `parent`, its name `prefix` and a few characters
// more, that only this user may enter; or why it cannot be made.
struct NewFolder {
  std::string path;
  std::optional<FileError> error;
};
NewFolder make_folder(const std::string& parent, const std::string& prefix);

// Moves the file `from` to `to` on the same file system, in one step that
// replaces a file or a link at `to` itself, never where it points.
std::optional<FileError> move_file(const std::string& from, const std::string& to);

// Removes a file, or a link itself; and an empty folder.
std::optional<FileError> remove_file(const std::string& path);
std::optional<FileError> remove_folder(const std::string& path);

}  // namespace platform
