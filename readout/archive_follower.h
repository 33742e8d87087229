#pragma once

// Follows a station's readout archive while the reader appends to it, for
// the programs beside the reader (the board, the sync to the hub).

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"
#include "readout/readout_archive.h"

namespace vintok::readout {

// How long a follower waits for an append under way before it leaves the
// archive for its next look; far below the reader's own wait for the lock.
inline constexpr std::chrono::milliseconds kFollowerWait{200};

// A file whose first line is not the archive's header: it is no readout
// archive, and waiting will not make it one.
class NotAnArchive final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArchiveFollower {
 public:
  // Follows the archive at `path` from `from`: the beginning of the file
  // (the default) or where a record ends, as the place after the last
  // record taken (see After), waiting for a lock on `clock`. Malformed records are named on
  // `errors`, one line each: "<path>:<line>: <reason>".
  ArchiveFollower(disk::FileSystem& files, clock::Clock& clock, std::string path,
                  std::ostream& errors, ArchivePlace from = {},
                  std::chrono::milliseconds lockWait = kFollowerWait);

  // The whole records appended since the last call, in the order of the
  // file. Only whole records are taken, under the archive's own lock, and
  // never bytes that an interrupted append will lose (see ReadSettled), so
  // a record once returned stays in the archive as it was. Nothing while the
  // archive is missing or another program holds its lock for longer than
  // the wait. Throws std::runtime_error with a text naming the file when it
  // no longer holds what was taken from it (another file in its place, or
  // shorter than the place reached) or when it cannot be read; NotAnArchive
  // when its first line is not the archive's header.
  std::vector<ArchiveEntry> Poll();

  // Where the next record begins.
  ArchivePlace Place() const { return place_; }

 private:
  disk::FileSystem& files_;
  clock::Clock& clock_;
  std::string path_;
  std::ostream& errors_;
  ArchivePlace place_;
  std::chrono::milliseconds lockWait_;
  std::optional<disk::FileIdentity> file_;  // the file taken from, once known
};

// The place after `entry`: where the record after it begins.
ArchivePlace After(const ArchiveEntry& entry);

}  // namespace vintok::readout
