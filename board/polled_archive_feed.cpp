#include "board/polled_archive_feed.h"

#include <algorithm>
#include <fstream>
#include <thread>

namespace vintok::board {
namespace {

constexpr std::chrono::milliseconds kLookEvery{100};

}  // namespace

FeedBatch PolledArchiveFeed::Next(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    FeedBatch batch = Look();
    const auto now = std::chrono::steady_clock::now();
    if (!batch.Empty() || now >= until) return batch;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kLookEvery, until - now));
  }
}

FeedBatch PolledArchiveFeed::Look() {
  std::ifstream file(path_, std::ios::binary);
  if (!file) return {};
  file.seekg(static_cast<std::streamoff>(taken_));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind('\n');
  if (end == std::string::npos) return {};
  text.resize(end + 1);
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  results::ArchiveContents contents = taken_ == 0
                                          ? results::ParseArchive(text)
                                          : results::ParseArchive(results::ArchiveHeader() + text);
  const int shift = taken_ == 0 ? 0 : linesTaken_ - 1;
  FeedBatch batch;
  for (results::ArchiveEntry& entry : contents.reads) {
    entry.line += shift;
    batch.reads.push_back(std::move(entry));
  }
  for (results::ArchiveFault& fault : contents.faults) {
    fault.line += shift;
    batch.faults.push_back(std::move(fault));
  }
  taken_ += text.size();
  linesTaken_ += lines;
  return batch;
}

}  // namespace vintok::board
