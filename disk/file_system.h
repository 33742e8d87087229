#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vintok::disk {

// How a file is opened.
enum class OpenMode {
  // An existing file, for reading only.
  Read,
  // An existing file, for reading and appending: every write lands at its
  // end. no_such_file_or_directory when there is none.
  Append,
  // A file that does not exist yet, created empty, for reading and
  // appending. file_exists when there is one already.
  CreateNew,
  // Created when missing and emptied otherwise, for writing from the start.
  Replace,
  // Like Append, but a missing file is created empty first.
  AppendOrCreate,
};

// What stands at a path.
enum class FileKind { Missing, Regular, Folder, Other };

// Failures of the seam that the operating system has no code for.
enum class DiskError {
  // A FIFO, device or socket: opening or reading one could block for good
  // or never end, so the program refuses it.
  NotRegularFile = 1,
  // Another open file, of this program or another one, holds the lock.
  LockedByAnother,
};
const std::error_category& DiskErrorCategory();
inline std::error_code make_error_code(DiskError error) {
  return {static_cast<int>(error), DiskErrorCategory()};
}

// Which file an open file is, whatever its path: two open files are the same
// file when their identities are equal (POSIX: device and inode; Windows:
// volume serial number and file index).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// One open file. Every operation returns an empty error_code on success,
// otherwise the operating system's error.
class File {
 public:
  virtual ~File() = default;
  // Length of the file in bytes.
  virtual std::error_code Size(uint64_t& size) = 0;
  // Up to `count` bytes from `offset` into `bytes`; fewer at the end of the
  // file, none past it.
  virtual std::error_code ReadAt(uint64_t offset, size_t count, std::string& bytes) = 0;
  // Writes all bytes (at the end of the file in the appending modes); on an
  // error some of them may already have landed.
  virtual std::error_code Write(std::string_view bytes) = 0;
  // Returns once the written bytes are on the disk, not just in a cache.
  virtual std::error_code Sync() = 0;
  // Cuts the file to `size` bytes.
  virtual std::error_code Truncate(uint64_t size) = 0;
  // Which file this is (see FileIdentity).
  virtual std::error_code Identity(FileIdentity& identity) = 0;
  // Takes an exclusive lock on the whole file without waiting; it holds
  // against every other open file, in this process too, until Close.
  // DiskError::LockedByAnother when another open file holds it; other
  // errors when the file system has no locks.
  virtual std::error_code TryLock() = 0;
  // Closes the file and lets go of its lock; the object does nothing further
  // after this call.
  virtual std::error_code Close() = 0;
};

// The file operations of the whole program, so that tests can make the disk
// fail at any byte. DiskFileSystem is the real disk.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the file at `path` (see OpenMode). Null with `error` set on
  // failure; DiskError::NotRegularFile for anything but a regular file or a
  // folder, without waiting for it.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                                     std::error_code& error) = 0;
  // What stands at `path`; Missing also when that cannot be told.
  virtual FileKind Kind(const std::string& path) = 0;
  // Deletes the file at `path`.
  virtual std::error_code Remove(const std::string& path) = 0;
  // Gives the file or folder at `from` the path `to`, which must not exist.
  virtual std::error_code Rename(const std::string& from, const std::string& to) = 0;
  // Gives the file at `from` the path `to` in one step, in place of a file
  // there: a reader of `to` sees the old file or the new one, never a part.
  // operation_not_supported where a file system cannot do that in one step.
  virtual std::error_code RenameOver(const std::string& from, const std::string& to) {
    (void)from, (void)to;
    return std::make_error_code(std::errc::operation_not_supported);
  }
  // Returns once the folder that holds `path` has its entries on the disk: a
  // file created, removed or renamed there survives a power cut. Nothing to
  // do where the system keeps folders itself (Windows).
  virtual std::error_code SyncFolder(const std::string& path) = 0;
  // Creates the folder at `path` and every missing folder above it; nothing
  // to do when it is there.
  virtual std::error_code CreateFolders(const std::string& path) = 0;
  // The names of the entries of the folder at `path` (without "." and ".."),
  // sorted. operation_not_supported where a file system keeps no folders.
  virtual std::error_code ListFolder(const std::string& path, std::vector<std::string>& names) {
    (void)path;
    names.clear();
    return std::make_error_code(std::errc::operation_not_supported);
  }
  // Whether this user may create files in the folder at `path`. Windows
  // tells its folder rights only to an attempt, so there it says true.
  virtual bool TakesNewFiles(const std::string& path) {
    (void)path;
    return true;
  }
  // The folder where the user keeps their own files, ending in a path
  // separator: the home folder ($HOME) on POSIX systems, Documents on
  // Windows. Empty when it cannot be told.
  virtual std::string UserFilesFolder() { return {}; }
};

// The whole file at `path` into `contents`. A file longer than `maxBytes` is
// not read past that: std::errc::file_too_large.
std::error_code ReadWholeFile(FileSystem& files, const std::string& path, std::string& contents,
                              uint64_t maxBytes = UINT64_MAX);

// Replaces the contents of the file at `path` with `bytes`, creating it when
// missing.
std::error_code ReplaceWholeFile(FileSystem& files, const std::string& path,
                                 std::string_view bytes);

// Replaces the file at `path` with `bytes` so that a program reading it at
// any moment finds the old contents or the new ones whole: the bytes go to
// `path` + ".new" beside it, are flushed to the disk, and that file is then
// renamed over `path` and the folder flushed. On failure the old file stays
// and the ".new" file is removed.
std::error_code ReplaceFileAtomically(FileSystem& files, const std::string& path,
                                      std::string_view bytes);

// Whether `a` and `b` lead to the same file as the disk sees them: one file
// through two spellings ("./x" and "x") or through a hard link. A path that
// leads to no file yet is the same as another when both name one entry of
// one folder; where a folder cannot be opened (Windows) their spellings are
// compared.
bool SameFile(FileSystem& files, const std::string& a, const std::string& b);

}  // namespace vintok::disk

template <>
struct std::is_error_code_enum<vintok::disk::DiskError> : std::true_type {};
