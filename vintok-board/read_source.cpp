#include "vintok-board/read_source.h"

#include <filesystem>

#include "event/event_results.h"

namespace vintok::board {

ArchiveSource::ArchiveSource(disk::FileSystem& files, clock::Clock& clock, std::string path,
                             std::ostream& errors)
    : files_(files),
      clock_(clock),
      path_(std::move(path)),
      follower_(files, clock, path_, errors) {}

std::string ArchiveSource::Waiting() {
  if (files_.Kind(path_) != disk::FileKind::Missing) return {};
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  const bool noFolder = !folder.empty() && files_.Kind(folder) == disk::FileKind::Missing;
  return "waiting for " + path_ + " to appear" +
         (noFolder ? " (its folder " + folder + " does not exist)" : "");
}

std::vector<SourcedRead> ArchiveSource::Next(std::chrono::milliseconds wait) {
  std::vector<readout::ArchiveEntry> entries = follower_.Poll();
  if (entries.empty()) {
    // The reader tells no one of an append: the archive is looked at again.
    clock_.Pause(wait);
    entries = follower_.Poll();
  }
  std::vector<SourcedRead> reads;
  reads.reserve(entries.size());
  for (readout::ArchiveEntry& entry : entries)
    reads.push_back({event::ArchiveOrigin(path_, entry.line),
                     path_ + ":" + std::to_string(entry.line), std::move(entry)});
  return reads;
}

}  // namespace vintok::board
