#pragma once

// A file system that passes every call on to another one (the real disk
// unless a test names another). Tests derive from it and override only the
// calls they make fail or count; WrapFile lets them do the same for the
// files it opens.

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "disk/disk_file_system.h"
#include "disk/file_system.h"

namespace vintok::testing {

// One open file that passes every call on to the file it wraps.
class ForwardingFile : public disk::File {
 public:
  explicit ForwardingFile(std::unique_ptr<disk::File> inner) : inner_(std::move(inner)) {}

  std::error_code Size(uint64_t& size) override { return inner_->Size(size); }
  std::error_code ReadAt(uint64_t offset, size_t count, std::string& bytes) override {
    return inner_->ReadAt(offset, count, bytes);
  }
  std::error_code Write(std::string_view bytes) override { return inner_->Write(bytes); }
  std::error_code Sync() override { return inner_->Sync(); }
  std::error_code Truncate(uint64_t size) override { return inner_->Truncate(size); }
  std::error_code Identity(disk::FileIdentity& identity) override {
    return inner_->Identity(identity);
  }
  std::error_code TryLock() override { return inner_->TryLock(); }
  std::error_code Close() override { return inner_->Close(); }

 protected:
  disk::File& Inner() { return *inner_; }

 private:
  std::unique_ptr<disk::File> inner_;
};

class ForwardingFileSystem : public disk::FileSystem {
 public:
  ForwardingFileSystem() : inner_(ownDisk_) {}
  explicit ForwardingFileSystem(disk::FileSystem& inner) : inner_(inner) {}
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  std::unique_ptr<disk::File> Open(const std::string& path, disk::OpenMode mode,
                                   std::error_code& error) override {
    std::unique_ptr<disk::File> file = inner_.Open(path, mode, error);
    if (!file) return nullptr;
    return WrapFile(path, mode, std::move(file));
  }
  disk::FileKind Kind(const std::string& path) override { return inner_.Kind(path); }
  std::error_code Remove(const std::string& path) override { return inner_.Remove(path); }
  std::error_code Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  std::error_code RenameOver(const std::string& from, const std::string& to) override {
    return inner_.RenameOver(from, to);
  }
  std::error_code SyncFolder(const std::string& path) override { return inner_.SyncFolder(path); }
  std::error_code CreateFolders(const std::string& path) override {
    return inner_.CreateFolders(path);
  }
  std::error_code ListFolder(const std::string& path, std::vector<std::string>& names) override {
    return inner_.ListFolder(path, names);
  }
  bool TakesNewFiles(const std::string& path) override { return inner_.TakesNewFiles(path); }
  std::string UserFilesFolder() override { return inner_.UserFilesFolder(); }

 protected:
  // What Open hands out for a file the inner file system opened: the file
  // itself unless a test puts a ForwardingFile of its own around it.
  virtual std::unique_ptr<disk::File> WrapFile(const std::string& path, disk::OpenMode mode,
                                               std::unique_ptr<disk::File> file) {
    (void)path;
    (void)mode;
    return file;
  }
  disk::FileSystem& Inner() { return inner_; }

 private:
  disk::DiskFileSystem ownDisk_;
  disk::FileSystem& inner_;
};

}  // namespace vintok::testing
