#pragma once

// Where the board's reads come from: the one seam between the board and the
// place the reader's reads are kept. The board asks a source again and again
// for what is new; everything after that (evaluation, ranking, pages) is the
// same whatever the source.

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"
#include "readout/archive_follower.h"
#include "readout/readout_archive.h"

namespace vintok::board {

// One read as a source delivers it.
struct SourcedRead {
  // Where the read was found, as the ranking names it ("ibutton.reads.csv
  // line 7", see event::ArchiveOrigin) and as a line on standard error
  // names it ("<archive path>:7: <reason>").
  std::string origin;
  std::string place;
  readout::ArchiveEntry entry;  // its line, its bytes and the read
  std::string station = {};     // where it was read, when the source has several stations
};

// A start number read at more than one station: every read of it is kept
// and shown, never merged.
struct ReadConflict {
  std::string startNumber;
  std::vector<std::string> stations;
  std::string text;  // as the reports name it
};

class ReadSource {
 public:
  virtual ~ReadSource() = default;

  // What the board says it serves, e.g. the archive's path.
  virtual std::string Name() const = 0;

  // The reads that came in since the last call, each once, in the order
  // they were read; when none has, waits up to `wait` for one (or returns
  // empty after that wait). A source too large for one answer gives the
  // rest at the next call. Throws std::runtime_error with a text naming the
  // source when it can no longer be followed.
  virtual std::vector<SourcedRead> Next(std::chrono::milliseconds wait) = 0;

  // The start numbers read at more than one station among the reads given
  // so far; none where there is one station.
  virtual std::vector<ReadConflict> Conflicts() const { return {}; }

  // What the source still waits for before it can give a read, as the page
  // and standard error say it ("waiting for ... to appear"); empty when it
  // is there.
  virtual std::string Waiting() { return {}; }
};

// The station's readout archive as the reader appends to it, from its
// first record: whole records only, under the archive's own lock (see
// readout::ArchiveFollower). A missing archive is waited for; a malformed
// record is named on `errors` with one line and skipped.
class ArchiveSource final : public ReadSource {
 public:
  ArchiveSource(disk::FileSystem& files, clock::Clock& clock, std::string path,
                std::ostream& errors);
  std::string Name() const override { return path_; }
  std::vector<SourcedRead> Next(std::chrono::milliseconds wait) override;
  std::string Waiting() override;

 private:
  disk::FileSystem& files_;
  clock::Clock& clock_;
  std::string path_;
  readout::ArchiveFollower follower_;
};

}  // namespace vintok::board
