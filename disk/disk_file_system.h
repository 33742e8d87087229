#pragma once

#include "disk/file_system.h"

namespace vintok::disk {

// The real disk, through the C runtime's file descriptors (POSIX, or the
// Windows C runtime's _open family). The only platform-specific file code of
// the program lives in disk_file_system.cpp.
class DiskFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             std::error_code& error) override;
  FileKind Kind(const std::string& path) override;
  std::error_code Remove(const std::string& path) override;
  std::error_code Rename(const std::string& from, const std::string& to) override;
  std::error_code RenameOver(const std::string& from, const std::string& to) override;
  std::error_code SyncFolder(const std::string& path) override;
  std::error_code CreateFolders(const std::string& path) override;
  std::error_code ListFolder(const std::string& path, std::vector<std::string>& names) override;
  bool TakesNewFiles(const std::string& path) override;
  std::string UserFilesFolder() override;
};

}  // namespace vintok::disk
