#pragma once

// Where the board's reads come from: the readout archive as it grows.

#include <chrono>
#include <string>
#include <vector>

#include "results/readout_archive.h"

namespace vintok::board {

// The whole records that came in since the last look.
struct FeedBatch {
  std::vector<results::ArchiveEntry> reads;   // in the order of the file
  std::vector<results::ArchiveFault> faults;  // skipped records, in the order of the file
  bool Empty() const { return reads.empty() && faults.empty(); }
};

class ArchiveFeed {
 public:
  virtual ~ArchiveFeed() = default;
  // The records that came after the last call (every record of the file at
  // the first call). When there are none yet, waits up to `wait` for more and
  // returns an empty batch if nothing came.
  virtual FeedBatch Next(std::chrono::milliseconds wait) = 0;
};

}  // namespace vintok::board
