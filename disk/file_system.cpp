#include "disk/file_system.h"

namespace vintok::disk {

const std::error_category& DiskErrorCategory() {
  class Category final : public std::error_category {
   public:
    const char* name() const noexcept override { return "disk"; }
    std::string message(int code) const override {
      switch (static_cast<DiskError>(code)) {
        case DiskError::NotRegularFile:
          return "Not a regular file";
        case DiskError::LockedByAnother:
          return "Another program is writing this file";
      }
      return "Unknown disk error";
    }
  };
  static const Category category;
  return category;
}

std::error_code ReadWholeFile(FileSystem& files, const std::string& path, std::string& contents,
                              uint64_t maxBytes) {
  std::error_code error;
  std::unique_ptr<File> file = files.Open(path, OpenMode::Read, error);
  if (!file) return error;
  // Read in chunks until the end rather than asking for the size first: the
  // file may grow or shrink while it is read.
  constexpr size_t kChunk = 65536;
  contents.clear();
  std::string chunk;
  do {
    error = file->ReadAt(contents.size(), kChunk, chunk);
    if (error) break;
    if (chunk.size() > maxBytes - contents.size()) {
      error = std::make_error_code(std::errc::file_too_large);
      break;
    }
    contents += chunk;
  } while (!chunk.empty());
  const std::error_code closeError = file->Close();
  return error ? error : closeError;
}

std::error_code ReplaceWholeFile(FileSystem& files, const std::string& path,
                                 std::string_view bytes) {
  std::error_code error;
  std::unique_ptr<File> file = files.Open(path, OpenMode::Replace, error);
  if (!file) return error;
  error = file->Write(bytes);
  const std::error_code closeError = file->Close();
  return error ? error : closeError;
}

std::error_code ReplaceFileAtomically(FileSystem& files, const std::string& path,
                                      std::string_view bytes) {
  const std::string beside = path + ".new";
  std::error_code error;
  std::unique_ptr<File> file = files.Open(beside, OpenMode::Replace, error);
  if (!file) return error;
  error = file->Write(bytes);
  if (!error) error = file->Sync();
  const std::error_code closeError = file->Close();
  if (!error) error = closeError;
  if (!error) error = files.RenameOver(beside, path);
  if (error) {
    (void)files.Remove(beside);
    return error;
  }
  // The rename is durable once the folder's entries are.
  return files.SyncFolder(path);
}

}  // namespace vintok::disk
