// Following a readout archive while the reader appends to it: whole records
// with their places and bytes, malformed lines named and passed over, and
// never a record that its append cuts back.

#include "readout/archive_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "forwarding_file_system.h"
#include "genuine_marker.h"
#include "numbered_read.h"
#include "readout/append_file.h"
#include "test_files.h"

namespace vintok::readout {
namespace {

using testing::NumberedRead;
using testing::TempDir;
using testing::WriteBytes;
using namespace std::chrono_literals;

std::vector<std::string> BytesOf(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> bytes;
  for (const ArchiveEntry& entry : entries) bytes.push_back(entry.bytes);
  return bytes;
}

// The real disk; `onSync` runs when an appended file is flushed, while its
// append holds the lock, and `syncError` then fails the flush.
class WatchedDisk final : public testing::ForwardingFileSystem {
 public:
  std::function<void()> onSync;
  std::error_code syncError;

 protected:
  std::unique_ptr<disk::File> WrapFile(const std::string&, disk::OpenMode mode,
                                       std::unique_ptr<disk::File> file) override {
    if (mode == disk::OpenMode::Read) return file;
    return std::make_unique<SyncFile>(*this, std::move(file));
  }

 private:
  class SyncFile final : public testing::ForwardingFile {
   public:
    SyncFile(WatchedDisk& disk, std::unique_ptr<disk::File> file)
        : ForwardingFile(std::move(file)), disk_(disk) {}
    std::error_code Sync() override {
      const std::error_code error = Inner().Sync();
      if (disk_.onSync) disk_.onSync();
      return disk_.syncError ? disk_.syncError : error;
    }

   private:
    WatchedDisk& disk_;
  };
};

class ArchiveFollowerTest : public ::testing::Test {
 protected:
  void Append(int number) {
    (void)AppendBlock(disk_, clock_, path_, ArchiveHeader(), ArchiveRecord(NumberedRead(number)));
  }

  TempDir dir_;
  const std::string path_ = dir_.File("ibutton.reads.csv");
  disk::DiskFileSystem disk_;
  testing::FixedClock clock_;
  std::ostringstream errors_;
};

TEST_F(ArchiveFollowerTest, TakesEachRecordOnceWithItsPlaceAndNamesMalformedLines) {
  ArchiveFollower follower(disk_, clock_, path_, errors_, {}, 0ms);
  EXPECT_TRUE(follower.Poll().empty());  // no archive yet
  Append(1);
  Append(2);
  const uint64_t header = ArchiveHeader().size(), record = ArchiveRecord(NumberedRead(1)).size();
  std::vector<ArchiveEntry> taken = follower.Poll();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(BytesOf(taken), (std::vector<std::string>{ArchiveRecord(NumberedRead(1)),
                                                      ArchiveRecord(NumberedRead(2))}));
  EXPECT_EQ(taken[1].line, 3);
  EXPECT_EQ(taken[1].offset, header + record);
  EXPECT_EQ(taken[1].read.startNumText, "2");
  EXPECT_TRUE(follower.Poll().empty());

  const std::string broken = "2012-06-19 12:00:00,current,\"3,3\r\n";
  (void)AppendBlock(disk_, clock_, path_, "", broken);
  Append(4);
  taken = follower.Poll();
  EXPECT_EQ(BytesOf(taken), std::vector<std::string>{ArchiveRecord(NumberedRead(4))});
  EXPECT_EQ(taken[0].line, 5);
  EXPECT_EQ(errors_.str(), path_ + ":4: a quote that is never closed\n");
  EXPECT_EQ(follower.Place(), (ArchivePlace{6, header + 3 * record + broken.size()}));

  // Carrying on from a record's end gives what follows it, as a new
  // follower after a restart does.
  ArchiveFollower again(disk_, clock_, path_, errors_, After(taken[0]), 0ms);
  Append(5);
  EXPECT_EQ(BytesOf(again.Poll()), std::vector<std::string>{ArchiveRecord(NumberedRead(5))});
}

// An append holds the lock from before its bytes land until they are
// flushed or cut back; a follower looking in between takes nothing, and a
// block whose flush failed is never taken at all.
TEST_F(ArchiveFollowerTest, NeverTakesAnAppendBeforeItIsFlushedOrOneThatIsCutBack) {
  WatchedDisk disk;
  ArchiveFollower follower(disk_, clock_, path_, errors_, {}, 0ms);
  Append(1);
  std::vector<ArchiveEntry> duringAppend;
  disk.onSync = [&] {
    for (ArchiveEntry& entry : follower.Poll()) duringAppend.push_back(std::move(entry));
  };
  disk.syncError = std::make_error_code(std::errc::io_error);
  EXPECT_THROW(
      (void)AppendBlock(disk, clock_, path_, ArchiveHeader(), ArchiveRecord(NumberedRead(2))),
      std::runtime_error);
  disk.syncError.clear();
  (void)AppendBlock(disk, clock_, path_, ArchiveHeader(), ArchiveRecord(NumberedRead(3)));
  disk.onSync = nullptr;
  for (ArchiveEntry& entry : follower.Poll()) duringAppend.push_back(std::move(entry));

  EXPECT_EQ(BytesOf(duringAppend), (std::vector<std::string>{ArchiveRecord(NumberedRead(1)),
                                                             ArchiveRecord(NumberedRead(3))}));
  EXPECT_EQ(errors_.str(), "");
}

// A reader killed in the middle of an append leaves a marker and the first
// bytes of its block, which its next start cuts off: the follower stops
// before them, even where they happen to end in a line end.
TEST_F(ArchiveFollowerTest, StopsBeforeABlockAKilledAppendLeftUnfinished) {
  Append(1);
  const std::string before = testing::ReadBytes(path_);
  const std::string block = ArchiveRecord(NumberedRead(2)) + ArchiveRecord(NumberedRead(3));
  WriteBytes(path_ + ".pending", testing::GenuineMarker(path_, before.size(), block));
  WriteBytes(path_, before + ArchiveRecord(NumberedRead(2)));

  ArchiveFollower follower(disk_, clock_, path_, errors_, {}, 0ms);
  EXPECT_EQ(BytesOf(follower.Poll()), std::vector<std::string>{ArchiveRecord(NumberedRead(1))});
  EXPECT_TRUE(follower.Poll().empty());
  Append(4);  // recovers first
  EXPECT_EQ(BytesOf(follower.Poll()), std::vector<std::string>{ArchiveRecord(NumberedRead(4))});
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(ArchiveFollowerTest, RefusesAnArchiveThatNoLongerHoldsWhatWasTaken) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& bytes)> change;
    std::string message;
  } cases[] = {
      {"cut",
       [](const std::string& path, const std::string& bytes) {
         WriteBytes(path, bytes.substr(0, bytes.size() - 9));
       },
       " no longer holds what was read from it: it is shorter than the "},
      {"replaced",
       [](const std::string& path, const std::string& bytes) {
         // Written beside it first, so that it cannot get the old one's inode.
         WriteBytes(path + ".new", bytes + ArchiveRecord(NumberedRead(7)));
         std::filesystem::rename(path + ".new", path);
       },
       " no longer holds what was read from it: another file stands in its place"},
      {"removed",
       [](const std::string& path, const std::string&) { std::filesystem::remove(path); },
       " no longer holds what was read from it: it is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    Append(1);
    Append(2);
    ArchiveFollower follower(disk_, clock_, path_, errors_, {}, 0ms);
    ASSERT_EQ(follower.Poll().size(), 2u);
    c.change(path_, testing::ReadBytes(path_));
    try {
      follower.Poll();
      ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& refusal) {
      EXPECT_TRUE(std::string(refusal.what()).starts_with(path_ + c.message)) << refusal.what();
    }
  }

  WriteBytes(path_, "start,name\r\n12,Smith\r\n");
  ArchiveFollower other(disk_, clock_, path_, errors_, {}, 0ms);
  try {
    other.Poll();
    ADD_FAILURE() << "no refusal";
  } catch (const std::runtime_error& refusal) {
    EXPECT_EQ(std::string(refusal.what()),
              path_ + ":1: not a readout archive: the first line is not its header");
  }
}

}  // namespace
}  // namespace vintok::readout
