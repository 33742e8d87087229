#pragma once

#include <cstdint>
#include <string>

#include "board/archive_feed.h"

namespace vintok::board {

// The archive file looked at every few hundred milliseconds; only records
// whose line end is already there are taken, so a block still being written
// is never shown half.
class PolledArchiveFeed final : public ArchiveFeed {
 public:
  explicit PolledArchiveFeed(std::string path) : path_(std::move(path)) {}
  FeedBatch Next(std::chrono::milliseconds wait) override;

 private:
  FeedBatch Look();

  std::string path_;
  uint64_t taken_ = 0;  // bytes of the file already turned into records
  int linesTaken_ = 0;  // lines of the file already turned into records
};

}  // namespace vintok::board
