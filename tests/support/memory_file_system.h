#pragma once

// Files kept in memory, for tests and fuzzers that must not touch the disk:
// every path is a plain name in one map, and nothing ever fails. A file
// must stay in the map while it is open. Locks are always granted: there is
// only one writer. A file's identity is its path.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "disk/file_system.h"

namespace vintok::testing {

class MemoryFileSystem : public disk::FileSystem {
 public:
  // The files by path.
  std::map<std::string, std::string> files;

  std::unique_ptr<disk::File> Open(const std::string& path, disk::OpenMode mode,
                                   std::error_code& error) override {
    const bool exists = files.count(path) != 0;
    error.clear();
    switch (mode) {
      case disk::OpenMode::Read:
      case disk::OpenMode::Append:
        if (!exists) error = std::make_error_code(std::errc::no_such_file_or_directory);
        break;
      case disk::OpenMode::CreateNew:
        if (exists) error = std::make_error_code(std::errc::file_exists);
        break;
      case disk::OpenMode::Replace:
        files[path].clear();
        break;
      case disk::OpenMode::AppendOrCreate:
        files[path];
        break;
    }
    if (error) return nullptr;
    return std::make_unique<MemoryFile>(files[path], std::hash<std::string>()(path));
  }
  disk::FileKind Kind(const std::string& path) override {
    return files.count(path) != 0 ? disk::FileKind::Regular : disk::FileKind::Missing;
  }
  std::error_code Remove(const std::string& path) override {
    if (files.erase(path) == 0) return std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  std::error_code Rename(const std::string& from, const std::string& to) override {
    if (files.count(to) != 0) return std::make_error_code(std::errc::file_exists);
    auto node = files.extract(from);
    if (!node) return std::make_error_code(std::errc::no_such_file_or_directory);
    node.key() = to;
    files.insert(std::move(node));
    return {};
  }
  std::error_code RenameOver(const std::string& from, const std::string& to) override {
    auto node = files.extract(from);
    if (!node) return std::make_error_code(std::errc::no_such_file_or_directory);
    files.erase(to);
    node.key() = to;
    files.insert(std::move(node));
    return {};
  }
  std::error_code SyncFolder(const std::string&) override { return {}; }
  // Folders are not kept: any path holds files.
  std::error_code CreateFolders(const std::string&) override { return {}; }

 private:
  // Writes always land at the end: the program appends, or writes a file it
  // has just emptied.
  class MemoryFile final : public disk::File {
   public:
    MemoryFile(std::string& bytes, uint64_t index) : bytes_(bytes), index_(index) {}
    std::error_code Size(uint64_t& size) override {
      size = bytes_.size();
      return {};
    }
    std::error_code ReadAt(uint64_t offset, size_t count, std::string& bytes) override {
      bytes = offset < bytes_.size() ? bytes_.substr(static_cast<size_t>(offset), count) : "";
      return {};
    }
    std::error_code Write(std::string_view bytes) override {
      bytes_.append(bytes);
      return {};
    }
    std::error_code Sync() override { return {}; }
    std::error_code Truncate(uint64_t size) override {
      bytes_.resize(static_cast<size_t>(size));
      return {};
    }
    std::error_code Identity(disk::FileIdentity& identity) override {
      identity = {0, index_};
      return {};
    }
    std::error_code TryLock() override { return {}; }
    std::error_code Close() override { return {}; }

   private:
    std::string& bytes_;
    uint64_t index_;
  };
};

}  // namespace vintok::testing
