#include "disk/file_system.h"

#include <filesystem>
#include <optional>

namespace vintok::disk {
namespace {

std::optional<FileIdentity> IdentityAt(FileSystem& files, const std::string& path) {
  std::error_code error;
  const std::unique_ptr<File> file = files.Open(path, OpenMode::Read, error);
  FileIdentity identity;
  if (!file || file->Identity(identity)) return std::nullopt;
  return identity;
}

// Where a path leads: the file there, or the entry it would be in its folder.
struct Place {
  std::optional<FileIdentity> file;
  std::optional<FileIdentity> folder;
  std::string name;
  std::filesystem::path spelling;
};

Place PlaceOf(FileSystem& files, const std::string& path) {
  Place place;
  place.spelling = std::filesystem::path(path).lexically_normal();
  place.file = IdentityAt(files, path);
  if (place.file) return place;
  const size_t slash = path.find_last_of("/\\");
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  place.folder = IdentityAt(files, slash == std::string::npos ? "." : path.substr(0, slash + 1));
  return place;
}

}  // namespace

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

bool SameFile(FileSystem& files, const std::string& a, const std::string& b) {
  const Place first = PlaceOf(files, a), second = PlaceOf(files, b);
  if (first.file || second.file) return first.file == second.file;
  if (first.folder && second.folder)
    return first.folder == second.folder && first.name == second.name;
  return first.spelling == second.spelling;
}

}  // namespace vintok::disk
