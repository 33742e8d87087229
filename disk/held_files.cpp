#include "disk/held_files.h"

#include <cstdint>

namespace vintok::disk {
namespace {

std::error_code Refused() { return std::make_error_code(std::errc::read_only_file_system); }

class HeldFile final : public File {
 public:
  HeldFile(const std::string& bytes, uint64_t index) : bytes_(bytes), index_(index) {}
  std::error_code Size(uint64_t& size) override {
    size = bytes_.size();
    return {};
  }
  std::error_code ReadAt(uint64_t offset, size_t count, std::string& bytes) override {
    bytes = offset < bytes_.size() ? bytes_.substr(static_cast<size_t>(offset), count) : "";
    return {};
  }
  std::error_code Write(std::string_view) override { return Refused(); }
  std::error_code Sync() override { return {}; }
  std::error_code Truncate(uint64_t) override { return Refused(); }
  std::error_code Identity(FileIdentity& identity) override {
    identity = {UINT64_MAX, index_};  // no volume of a real disk
    return {};
  }
  std::error_code TryLock() override { return {}; }
  std::error_code Close() override { return {}; }

 private:
  const std::string& bytes_;
  uint64_t index_;
};

}  // namespace

std::unique_ptr<File> HeldFiles::Open(const std::string& path, OpenMode mode,
                                      std::error_code& error) {
  const auto found = files_.find(path);
  if (found == files_.end()) {
    if (beneath_ != nullptr) return beneath_->Open(path, mode, error);
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  if (mode != OpenMode::Read) {
    error = Refused();
    return nullptr;
  }
  error.clear();
  return std::make_unique<HeldFile>(found->second,
                                    static_cast<uint64_t>(std::distance(files_.begin(), found)));
}

FileKind HeldFiles::Kind(const std::string& path) {
  if (Held(path)) return FileKind::Regular;
  return beneath_ != nullptr ? beneath_->Kind(path) : FileKind::Missing;
}

std::error_code HeldFiles::Remove(const std::string& path) {
  return Held(path) || beneath_ == nullptr ? Refused() : beneath_->Remove(path);
}

std::error_code HeldFiles::Rename(const std::string& from, const std::string& to) {
  return Held(from) || Held(to) || beneath_ == nullptr ? Refused() : beneath_->Rename(from, to);
}

std::error_code HeldFiles::RenameOver(const std::string& from, const std::string& to) {
  return Held(from) || Held(to) || beneath_ == nullptr ? Refused() : beneath_->RenameOver(from, to);
}

std::error_code HeldFiles::SyncFolder(const std::string& path) {
  return beneath_ != nullptr ? beneath_->SyncFolder(path) : std::error_code{};
}

std::error_code HeldFiles::CreateFolders(const std::string& path) {
  return beneath_ != nullptr ? beneath_->CreateFolders(path) : Refused();
}

std::error_code HeldFiles::ListFolder(const std::string& path, std::vector<std::string>& names) {
  if (beneath_ != nullptr) return beneath_->ListFolder(path, names);
  names.clear();
  return std::make_error_code(std::errc::operation_not_supported);
}

}  // namespace vintok::disk
