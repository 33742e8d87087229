#include "event/archived_read_evaluation.h"

#include <stdexcept>

#include "config/config_loader.h"
#include "disk/file_system.h"

namespace vintok::event {
namespace {

// The event file seen under the name the loader asks for; nothing is ever
// written, so a missing file can never be replaced by a default one.
class OneReadOnlyFile final : public disk::FileSystem {
 public:
  OneReadOnlyFile(disk::FileSystem& disk, std::string askedFor, std::string actual)
      : disk_(disk), askedFor_(std::move(askedFor)), actual_(std::move(actual)) {}
  std::unique_ptr<disk::File> Open(const std::string& path, disk::OpenMode mode,
                                   std::error_code& error) override {
    if (path != askedFor_ || mode != disk::OpenMode::Read) {
      error = std::make_error_code(std::errc::permission_denied);
      return nullptr;
    }
    return disk_.Open(actual_, mode, error);
  }
  disk::FileKind Kind(const std::string& path) override {
    return path == askedFor_ ? disk_.Kind(actual_) : disk::FileKind::Missing;
  }
  std::error_code Remove(const std::string&) override {
    return std::make_error_code(std::errc::permission_denied);
  }
  std::error_code Rename(const std::string&, const std::string&) override {
    return std::make_error_code(std::errc::permission_denied);
  }
  std::error_code SyncFolder(const std::string&) override { return {}; }
  std::error_code CreateFolders(const std::string&) override {
    return std::make_error_code(std::errc::permission_denied);
  }

 private:
  disk::FileSystem& disk_;
  std::string askedFor_, actual_;
};

}  // namespace

config::EventConfig LoadEventFile(disk::FileSystem& files, const std::string& iniPath,
                                  const std::string& outDir, Edition edition) {
  OneReadOnlyFile file(files, outDir + config::kIniFileName, iniPath);
  const disk::FileKind kind = files.Kind(iniPath);
  if (kind == disk::FileKind::Missing || kind == disk::FileKind::Folder)
    throw std::runtime_error(iniPath + ": no such event file");
  config::EventConfig event;
  try {
    config::LoadEvent(event, outDir, edition, file);
  } catch (const std::exception& failure) {
    throw std::runtime_error(iniPath + ": " + failure.what());
  }
  return event;
}

EventFile::EventFile(disk::FileSystem& files, std::string iniPath, std::string outDir)
    : files_(files), iniPath_(std::move(iniPath)), outDir_(std::move(outDir)) {}

const config::EventConfig& EventFile::For(Edition edition) {
  auto found = loaded_.find(edition);
  if (found == loaded_.end())
    found = loaded_.emplace(edition, LoadEventFile(files_, iniPath_, outDir_, edition)).first;
  return found->second;
}

ReplayedRead EvaluateArchivedRead(const readout::ArchivedRead& read,
                                  const config::EventConfig& config) {
  ReplayedRead replayed;
  replayed.evaluation = readout::EvaluatePunches(read.slots, config, read.override, read.edition);
  replayed.outputs = readout::ComposeOutputs(read.startNumText, read.fobNumText,
                                             replayed.evaluation, config, read.edition);
  return replayed;
}

}  // namespace vintok::event
