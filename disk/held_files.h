#pragma once

// Files held in memory and only read, over another file system or none: a
// file that came from elsewhere (the hub) given to code that reads files
// through the seam. Every write, rename and removal of a held file is
// refused; any other path is the other file system's.

#include <map>
#include <memory>
#include <string>

#include "disk/file_system.h"

namespace vintok::disk {

class HeldFiles final : public FileSystem {
 public:
  // `files` by path; `beneath` (which must outlive this) for every other path.
  explicit HeldFiles(std::map<std::string, std::string> files, FileSystem* beneath = nullptr)
      : files_(std::move(files)), beneath_(beneath) {}

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             std::error_code& error) override;
  FileKind Kind(const std::string& path) override;
  std::error_code Remove(const std::string& path) override;
  std::error_code Rename(const std::string& from, const std::string& to) override;
  std::error_code RenameOver(const std::string& from, const std::string& to) override;
  std::error_code SyncFolder(const std::string& path) override;
  std::error_code CreateFolders(const std::string& path) override;
  std::error_code ListFolder(const std::string& path, std::vector<std::string>& names) override;

 private:
  bool Held(const std::string& path) const { return files_.count(path) != 0; }

  std::map<std::string, std::string> files_;
  FileSystem* beneath_;
};

}  // namespace vintok::disk
