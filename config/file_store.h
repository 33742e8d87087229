#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace vintok::config {

// Whole-file access to the disk, behind a seam so that tests can make a write
// fail half way through without needing a broken disk.
class FileStore {
 public:
  virtual ~FileStore() = default;
  // True when `path` names something that is not a directory (a file that
  // the program may read).
  virtual bool Exists(const std::string& path) const = 0;
  // The file's bytes exactly as stored, or nothing when it cannot be opened
  // or read (a missing file among them).
  virtual std::optional<std::string> Load(const std::string& path) const = 0;
  // Why the file at `path` cannot be read, told by opening it and reading it
  // whole; empty when it can. A store without its own reason gives an
  // input/output error when Load() fails.
  virtual std::error_code ReadError(const std::string& path) const {
    return Load(path) ? std::error_code() : std::make_error_code(std::errc::io_error);
  }
  // Replaces the file's contents with `bytes`, creating it when missing.
  // False when the file cannot be opened or not every byte reached it.
  virtual bool Save(const std::string& path, const std::string& bytes) const = 0;
};

// The real disk.
class DiskFileStore : public FileStore {
 public:
  bool Exists(const std::string& path) const override;
  std::optional<std::string> Load(const std::string& path) const override;
  std::error_code ReadError(const std::string& path) const override;
  bool Save(const std::string& path, const std::string& bytes) const override;
};

// A shared, stateless disk store for callers that need no seam.
const FileStore& DiskFiles();

}  // namespace vintok::config
