#include "readout/archive_follower.h"

#include <algorithm>
#include <stdexcept>

#include "readout/append_file.h"

namespace vintok::readout {
namespace {

// Taken at one look; a line longer than this is read on until its end.
constexpr size_t kPartBytes = size_t{1} << 20;

}  // namespace

ArchivePlace After(const ArchiveEntry& entry) {
  return {entry.line + static_cast<int>(std::count(entry.bytes.begin(), entry.bytes.end(), '\n')),
          entry.offset + entry.bytes.size()};
}

ArchiveFollower::ArchiveFollower(disk::FileSystem& files, clock::Clock& clock, std::string path,
                                 std::ostream& errors, ArchivePlace from,
                                 std::chrono::milliseconds lockWait)
    : files_(files),
      clock_(clock),
      path_(std::move(path)),
      errors_(errors),
      place_(from),
      lockWait_(lockWait) {}

std::vector<ArchiveEntry> ArchiveFollower::Poll() {
  SettledBytes settled;
  size_t part = kPartBytes;
  for (;;) {
    const std::error_code error =
        ReadSettled(files_, clock_, path_, place_.offset, part, settled, lockWait_);
    if (error == disk::DiskError::LockedByAnother) return {};
    if (error == std::errc::no_such_file_or_directory) {
      settled = {};
      if (!file_ && place_.offset == 0) return {};
    } else if (error) {
      throw std::runtime_error("Unable to read " + path_ + ": " + error.message());
    }
    if ((file_ && settled.file != *file_) || settled.end < place_.offset)
      throw std::runtime_error(
          path_ + " no longer holds what was read from it: " +
          (error ? "it is gone"
           : settled.end < place_.offset
               ? "it is shorter than the " + std::to_string(place_.offset) + " bytes read"
               : "another file stands in its place"));
    file_ = settled.file;
    // Whole lines only: a record's line end comes with its append.
    if (settled.bytes.find('\n') != std::string::npos ||
        place_.offset + settled.bytes.size() >= settled.end)
      break;
    part *= 2;
  }
  const size_t whole = settled.bytes.rfind('\n');
  if (whole == std::string::npos) return {};
  const std::string_view text = std::string_view(settled.bytes).substr(0, whole + 1);

  ArchiveContents contents;
  if (place_.offset == 0) {
    contents = ParseArchive(text);
    if (!contents.faults.empty() && contents.faults.front().line == 1)
      throw NotAnArchive(path_ + ":1: " + contents.faults.front().reason);
  } else {
    contents = ParseArchiveRecords(text, place_);
  }
  for (const ArchiveFault& fault : contents.faults)
    errors_ << path_ << ":" << fault.line << ": " << fault.reason << "\n";
  place_ = {place_.line + static_cast<int>(std::count(text.begin(), text.end(), '\n')),
            place_.offset + text.size()};
  return std::move(contents.reads);
}

}  // namespace vintok::readout
