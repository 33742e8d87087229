#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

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
};

// What stands at a path.
enum class FileKind { Missing, Regular, Folder, Other };

// Failures of the seam that the operating system has no code for.
enum class DiskError {
  // A FIFO, device or socket: opening or reading one could block for good
  // or never end, so the program refuses it.
  NotRegularFile = 1,
};
const std::error_category& DiskErrorCategory();
inline std::error_code make_error_code(DiskError error) {
  return {static_cast<int>(error), DiskErrorCategory()};
}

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
  // Closes the file; the object does nothing further after this call.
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
};

// The whole file at `path` into `contents`.
std::error_code ReadWholeFile(FileSystem& files, const std::string& path, std::string& contents);

// Replaces the contents of the file at `path` with `bytes`, creating it when
// missing.
std::error_code ReplaceWholeFile(FileSystem& files, const std::string& path,
                                 std::string_view bytes);

}  // namespace vintok::disk

template <>
struct std::is_error_code_enum<vintok::disk::DiskError> : std::true_type {};
