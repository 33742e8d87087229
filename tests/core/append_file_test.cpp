#include "readout/append_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/stat.h>
#endif

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "forwarding_file_system.h"
#include "genuine_marker.h"
#include "readout/append_marker.h"
#include "readout/export_file.h"
#include "worked_example.h"

namespace vintok::readout {
namespace {

namespace fs = std::filesystem;
using disk::DiskFileSystem;
using disk::File;
using disk::FileSystem;
using disk::OpenMode;
using testing::ReadBytes;

const std::string kHeader = KorFileHeader();  // the export file's, as the read flow gives it
const std::string kBlock =
    "# -- Start No.12 Fob No:12 --\r\n127 12 10:00:00'00 19.06.12 0; #start\r\n";

bool IsMarker(const std::string& path) { return path.find(".pending") != std::string::npos; }

// The real disk with faults injected: a write lets only the first
// `writeLimit` bytes through and then reports a full disk; open, sync and
// close can be made to fail after doing their real work (or none of it).
// `newFilesError` plays a folder that takes no new files: markers cannot be
// created. Every call that changes the disk is noted in `journal`.
class FaultyDisk final : public testing::ForwardingFileSystem {
 public:
  std::optional<size_t> writeLimit;
  std::error_code openError, syncError, closeError, newFilesError;
  int opensForWriting = 0;  // of the file itself, not its marker
  std::vector<std::string> journal;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             std::error_code& error) override {
    if (mode != OpenMode::Read && !IsMarker(path)) ++opensForWriting;
    if (openError || (newFilesError && mode == OpenMode::CreateNew)) {
      error = openError ? openError : newFilesError;
      return nullptr;
    }
    if (mode == OpenMode::CreateNew) journal.push_back("create " + Name(path));
    return ForwardingFileSystem::Open(path, mode, error);
  }
  std::error_code Remove(const std::string& path) override {
    journal.push_back("remove " + Name(path));
    return ForwardingFileSystem::Remove(path);
  }
  std::error_code SyncFolder(const std::string& path) override {
    journal.push_back("sync folder");
    return ForwardingFileSystem::SyncFolder(path);
  }
  static std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

 protected:
  std::unique_ptr<File> WrapFile(const std::string& path, OpenMode,
                                 std::unique_ptr<File> file) override {
    return std::make_unique<FaultyFile>(*this, Name(path), std::move(file));
  }

 private:
  class FaultyFile final : public testing::ForwardingFile {
   public:
    FaultyFile(FaultyDisk& owner, std::string name, std::unique_ptr<File> real)
        : ForwardingFile(std::move(real)), owner_(owner), name_(std::move(name)) {}
    std::error_code Write(std::string_view bytes) override {
      owner_.journal.push_back("write " + name_);
      if (!owner_.writeLimit || bytes.size() <= *owner_.writeLimit) return Inner().Write(bytes);
      if (auto error = Inner().Write(bytes.substr(0, *owner_.writeLimit))) return error;
      return std::make_error_code(std::errc::no_space_on_device);
    }
    std::error_code Sync() override {
      owner_.journal.push_back("sync " + name_);
      if (auto error = Inner().Sync()) return error;
      return owner_.syncError;
    }
    std::error_code Close() override {
      if (auto error = Inner().Close()) return error;
      return owner_.closeError;
    }

   private:
    FaultyDisk& owner_;
    std::string name_;
  };
};

class AppendBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("vintok-append-" + std::string(info->name()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
    path_ = (dir_ / "ibutton.kor").string();
  }
  void TearDown() override {
    std::error_code ignored;
    if (vintok::testing::Exists(path_))
      fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  void WriteFile(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Contents() const { return ReadBytes(path_); }
  bool Exists() const { return vintok::testing::Exists(path_); }

  // Runs AppendBlock and returns the error text, or "" when it succeeded
  // with nothing to tell, or "told: " and what it told.
  std::string Append(FileSystem& disk, const std::string& block = kBlock,
                     std::chrono::milliseconds writerWait = kWriterWait) {
    try {
      const std::optional<std::string> notice =
          AppendBlock(disk, clock_, path_, kHeader, block, writerWait);
      return notice ? "told: " + *notice : "";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }

  fs::path dir_;
  std::string path_;
  testing::FixedClock clock_;
};

TEST_F(AppendBlockTest, NewFileGetsTheHeaderLaterBlocksDoNot) {
  DiskFileSystem disk;
  EXPECT_EQ(Append(disk), "");
  EXPECT_EQ(Contents(), kHeader + kBlock);
  EXPECT_EQ(Append(disk, "second\r\n"), "");
  EXPECT_EQ(Contents(), kHeader + kBlock + "second\r\n");

  // An existing file is appended to as it stands, without a header.
  WriteFile("old log\r\n");
  EXPECT_EQ(Append(disk, ""), "");
  EXPECT_EQ(Append(disk), "");
  EXPECT_EQ(Contents(), "old log\r\n" + kBlock);
}

TEST_F(AppendBlockTest, FailingDiskKeepsTheOldLengthExactly) {
  const std::string before = kHeader + "# -- Start No.3 Fob No:3 --\r\n";
  for (size_t limit : {size_t{0}, size_t{1}, size_t{20}, kBlock.size() - 1}) {
    SCOPED_TRACE(limit);
    WriteFile(before);
    FaultyDisk disk;
    disk.writeLimit = limit;
    EXPECT_EQ(Append(disk), "Unable to write to " + path_ + ": No space left on device");
    EXPECT_EQ(Contents(), before);
  }
}

// A file the append created is cut back to nothing but stays: removing it
// could take another writer's file with it. The next block gets the header.
TEST_F(AppendBlockTest, FailingDiskLeavesAFileItCreatedEmpty) {
  for (size_t limit : {size_t{0}, size_t{7}, kHeader.size() + 3}) {
    SCOPED_TRACE(limit);
    fs::remove(path_);
    FaultyDisk disk;
    disk.writeLimit = limit;
    EXPECT_EQ(Append(disk), "Unable to write to " + path_ + ": No space left on device");
    EXPECT_EQ(Contents(), "");
    EXPECT_TRUE(Exists());
    EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
  }
  DiskFileSystem disk;
  EXPECT_EQ(Append(disk), "");
  EXPECT_EQ(Contents(), kHeader + kBlock);
}

TEST_F(AppendBlockTest, FailedFlushOrCloseRollsBack) {
  WriteFile("kept\r\n");
  FaultyDisk syncFails;
  syncFails.syncError = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(Append(syncFails), "Unable to write to " + path_ + ": Input/output error");
  EXPECT_EQ(Contents(), "kept\r\n");

  // The file is already closed when closing reports the error: it is opened
  // again to be cut back.
  FaultyDisk closeFails;
  closeFails.closeError = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(Append(closeFails), "Unable to write to " + path_ + ": Input/output error");
  EXPECT_EQ(Contents(), "kept\r\n");
  EXPECT_EQ(closeFails.opensForWriting, 2);

  fs::remove(path_);
  EXPECT_EQ(Append(closeFails), "Unable to write to " + path_ + ": Input/output error");
  EXPECT_EQ(Contents(), "");
  EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
}

TEST_F(AppendBlockTest, RefusedOpenChangesNothing) {
  WriteFile("kept\r\n");
  FaultyDisk disk;
  disk.openError = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(Append(disk), "Unable to write to " + path_ + ": Permission denied");
  EXPECT_EQ(Contents(), "kept\r\n");
}

TEST_F(AppendBlockTest, ReadOnlyFileGivesTheSystemsReason) {
  WriteFile("kept\r\n");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (std::ofstream(path_, std::ios::app)) GTEST_SKIP() << "this user may write to read-only files";
  DiskFileSystem disk;
  EXPECT_EQ(Append(disk), "Unable to write to " + path_ + ": Permission denied");
  EXPECT_EQ(Contents(), "kept\r\n");
}

TEST_F(AppendBlockTest, UnwritablePathsGiveTheSystemsReason) {
  DiskFileSystem disk;
  const std::string missing = (dir_ / "no such folder" / "ibutton.kor").string();
  try {
    (void)AppendBlock(disk, clock_, missing, kHeader, kBlock);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to " + missing + ": No such file or directory");
  }
  EXPECT_FALSE(vintok::testing::Exists(missing));

  // A folder where the file should be.
  const std::string folder = dir_.string();
  try {
    (void)AppendBlock(disk, clock_, folder, kHeader, kBlock);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Unable to write to " + folder + ": ", 0), 0u) << text;
    EXPECT_GT(text.size(), ("Unable to write to " + folder + ": ").size()) << text;
  }
  EXPECT_TRUE(fs::is_directory(folder));
}

#ifdef __linux__
// A device, or a FIFO that nothing writes into, in the place of a file: the
// append is refused at once instead of writing into the device or waiting
// for the FIFO for good.
TEST_F(AppendBlockTest, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  const std::string fifo = (dir_ / "ibutton.log").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  DiskFileSystem disk;
  for (const std::string& path : {std::string("/dev/full"), fifo}) {
    try {
      (void)AppendBlock(disk, clock_, path, kHeader, kBlock);
      ADD_FAILURE() << path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path + ": Not a regular file");
    }
    std::string bytes;
    EXPECT_EQ(disk::ReadWholeFile(disk, path, bytes), disk::DiskError::NotRegularFile);
  }
}
#endif

// The order the append does things in: the marker and the folder are on the
// disk before the block's write begins, and the marker goes only once the
// block is flushed.
TEST_F(AppendBlockTest, MarkerAndFolderAreFlushedAroundTheBlock) {
  FaultyDisk disk;
  EXPECT_EQ(Append(disk), "");
  const std::vector<std::string> expected = {
      "create ibutton.kor.pending", "write ibutton.kor.pending",
      "sync ibutton.kor.pending",   "sync folder",
      "write ibutton.kor",          "sync ibutton.kor",
      "remove ibutton.kor.pending", "sync folder"};
  EXPECT_EQ(disk.journal, expected);
  EXPECT_EQ(Contents(), kHeader + kBlock);
}

// A folder that takes no new files: the marker cannot be created, yet the
// block lands whole, and a failing write is still cut back; the message
// names the file that failed, never the marker.
TEST_F(AppendBlockTest, FolderWithoutNewFilesStillTakesWholeBlocks) {
  WriteFile(kHeader);
  FaultyDisk disk;
  disk.newFilesError = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(Append(disk), "");
  EXPECT_EQ(Contents(), kHeader + kBlock);
  disk.writeLimit = 9;
  EXPECT_EQ(Append(disk), "Unable to write to " + path_ + ": No space left on device");
  EXPECT_EQ(Contents(), kHeader + kBlock);
  EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
}

// While another open file holds the lock nothing is written; once it lets
// go, a waiting append goes ahead after it.
TEST_F(AppendBlockTest, SecondWriterWaitsForTheLockOrGivesUp) {
  WriteFile(kHeader);
  DiskFileSystem disk;
  std::error_code error;
  std::unique_ptr<File> other = disk.Open(path_, OpenMode::Append, error);
  ASSERT_TRUE(other);
  ASSERT_FALSE(other->TryLock());
  EXPECT_EQ(Append(disk, kBlock, std::chrono::milliseconds(60)),
            "Unable to write to " + path_ + ": Another program is writing this file");
  EXPECT_EQ(Contents(), kHeader);
  EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));

  EXPECT_EQ(clock_.paused, std::chrono::milliseconds(60));

  // The other writer appends and lets go 100 ms into the next wait.
  clock_.paused = {};
  clock_.onPause = [&other, this](std::chrono::milliseconds) {
    if (other && clock_.paused >= std::chrono::milliseconds(100)) {
      other->Write("other\r\n");
      other->Close();
      other.reset();
    }
  };
  EXPECT_EQ(Append(disk), "");
  EXPECT_EQ(clock_.paused, std::chrono::milliseconds(100));
  EXPECT_EQ(Contents(), kHeader + "other\r\n" + kBlock);
}

}  // namespace
}  // namespace vintok::readout

namespace vintok::readout {
namespace {

using testing::GenuineMarker;

// A killed program leaves the marker of its unfinished append; what stands in
// the file then decides whether the block is cut off.
TEST_F(AppendBlockTest, InterruptedAppendIsCutOffItsCompleteTwinIsKept) {
  const std::string before = kHeader + kBlock;
  const struct {
    const char* what;
    std::string file;  // the file as the kill left it
    std::string recovered;
  } cases[] = {
      {"cut inside the block", before + kBlock.substr(0, 20), before},
      {"cut one byte short", before + kBlock.substr(0, kBlock.size() - 1), before},
      {"killed before the block's write", before, before},
      {"block landed, marker not yet removed", before + kBlock, before + kBlock},
  };
  DiskFileSystem disk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.file);
    testing::WriteBytes(path_ + ".pending", GenuineMarker(path_, before.size(), kBlock));
    EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_), std::nullopt);
    EXPECT_EQ(Contents(), c.recovered);
    EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
  }
}

// A marker whose own write the kill cut short: the block's write had not
// begun, so the file is left as it is and the marker goes without a word.
TEST_F(AppendBlockTest, TornMarkerGoesQuietly) {
  const std::string marker = GenuineMarker((WriteFile(kHeader), path_), kHeader.size(), kBlock);
  DiskFileSystem disk;
  for (size_t cut : {size_t{0}, size_t{7}, size_t{30}, marker.find("before") + 8,
                     marker.size() - kBlock.size(), marker.size() - 1}) {
    SCOPED_TRACE(cut);
    testing::WriteBytes(path_ + ".pending", marker.substr(0, cut));
    EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_), std::nullopt);
    EXPECT_EQ(Contents(), kHeader);
    EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
  }
}

// A marker that proves nothing about the bytes at the end of the file: the
// file is left exactly as it is, the marker is kept aside as evidence and
// the operator is told once, with the file named.
TEST_F(AppendBlockTest, MarkerThatProvesNothingCutsNothingAndIsKept) {
  const std::string whole = kHeader + kBlock + kBlock;
  const std::string other = (dir_ / "other.kor").string();
  testing::WriteBytes(other, whole);
  WriteFile(whole);
  const struct {
    const char* what;
    std::string marker;
    const char* why;
  } cases[] = {
      // An earlier version's marker, or a stale one, beside whole blocks.
      {"lengths only", "100 100000", "is not a marker of this program"},
      {"lengths from 0", "0 100000", "is not a marker of this program"},
      {"another file's", GenuineMarker(other, kHeader.size(), kBlock), "does not match it"},
      {"other bytes", GenuineMarker(path_, kHeader.size() + kBlock.size(), "# -- Start No.99\r\n"),
       "does not match it"},
      {"a length before past the end", GenuineMarker(path_, whole.size() + 1, kBlock),
       "does not match it"},
      {"more after the marker's block", GenuineMarker(path_, kHeader.size(), kBlock) + "more",
       "is not a marker of this program"},
      {"a block ending before the file's end",
       GenuineMarker(path_, kHeader.size(), kBlock.substr(0, 10)), "does not match it"},
  };
  DiskFileSystem disk;
  int kept = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteBytes(path_ + ".pending", c.marker);
    const std::string keptPath = path_ + ".pending." + std::to_string(++kept) + ".kept";
    EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_),
              path_ + " was left as it is: " + path_ + ".pending " + c.why + "; it is kept as " +
                  keptPath);
    EXPECT_EQ(Contents(), whole);
    EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
    EXPECT_EQ(ReadBytes(keptPath), c.marker);
    // Told once: the next append has nothing to tell.
    EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_), std::nullopt);
  }
}

TEST_F(AppendBlockTest, NextAppendRecoversFirstAndLeavesNoMarker) {
  WriteFile(kHeader + kBlock + "# -- Start No.13 F");
  testing::WriteBytes(path_ + ".pending", GenuineMarker(path_, kHeader.size() + kBlock.size(),
                                                        "# -- Start No.13 Fob\r\n"));
  DiskFileSystem disk;
  EXPECT_EQ(Append(disk, "second\r\n"), "");
  EXPECT_EQ(Contents(), kHeader + kBlock + "second\r\n");
  EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));

  // Without a marker nothing is cut, whatever the file ends with.
  WriteFile("no marker, no cut");
  EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_), std::nullopt);
  EXPECT_EQ(Contents(), "no marker, no cut");

  // An append after a marker that proves nothing tells, and appends.
  testing::WriteBytes(path_ + ".pending", "7 9");
  EXPECT_EQ(Append(disk, "third\r\n"),
            "told: " + path_ + " was left as it is: " + path_ +
                ".pending is not a marker of this program; it is kept as " + path_ +
                ".pending.1.kept");
  EXPECT_EQ(Contents(), "no marker, no cut" + std::string("third\r\n"));
}

// The first append of a new file was killed: the file it had created, empty
// or holding part of its header and block, is emptied again (not removed).
TEST_F(AppendBlockTest, FileCreatedByAnInterruptedAppendIsEmptied) {
  for (const std::string& left : {std::string(), kHeader.substr(0, 5), kHeader + "# -- St"}) {
    SCOPED_TRACE(left.size());
    WriteFile(left);
    testing::WriteBytes(path_ + ".pending", GenuineMarker(path_, 0, kHeader + kBlock));
    DiskFileSystem disk;
    EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_), std::nullopt);
    EXPECT_TRUE(Exists());
    EXPECT_EQ(Contents(), "");
    EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
  }
}

// The file cannot be opened at start-up (another program holds it, or the
// permissions changed): the torn block cannot be cut yet, so its marker
// stays for the next attempt instead of being dropped.
TEST_F(AppendBlockTest, FileThatCannotBeOpenedKeepsItsMarker) {
  class RefusedAppends final : public testing::ForwardingFileSystem {
   public:
    std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                               std::error_code& error) override {
      if (mode == OpenMode::Append) {
        error = std::make_error_code(std::errc::permission_denied);
        return nullptr;
      }
      return ForwardingFileSystem::Open(path, mode, error);
    }
  };
  const std::string whole = kHeader + kBlock;
  WriteFile(whole + kBlock.substr(0, 20));
  const std::string marker = GenuineMarker(path_, whole.size(), kBlock);
  testing::WriteBytes(path_ + ".pending", marker);

  RefusedAppends refused;
  EXPECT_EQ(RecoverInterruptedAppend(refused, clock_, path_), std::nullopt);
  EXPECT_EQ(Contents(), whole + kBlock.substr(0, 20));
  EXPECT_EQ(ReadBytes(path_ + ".pending"), marker);

  // Nor while another program writes it.
  DiskFileSystem disk;
  std::error_code error;
  std::unique_ptr<File> other = disk.Open(path_, OpenMode::Append, error);
  ASSERT_TRUE(other && !other->TryLock());
  EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_, std::chrono::milliseconds(40)),
            std::nullopt);
  EXPECT_EQ(ReadBytes(path_ + ".pending"), marker);
  other->Close();

  EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_), std::nullopt);
  EXPECT_EQ(Contents(), whole);
  EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
}

// A marker beside a missing file waits for the append that creates the file
// again; that append finds it names another file and keeps it aside.
TEST_F(AppendBlockTest, MarkerBesideAMissingFileIsKeptByTheNextAppend) {
  WriteFile(kHeader);
  const std::string marker = GenuineMarker(path_, kHeader.size(), kBlock);
  fs::remove(path_);
  testing::WriteBytes(path_ + ".pending", marker);
  DiskFileSystem disk;
  EXPECT_EQ(RecoverInterruptedAppend(disk, clock_, path_), std::nullopt);
  EXPECT_EQ(ReadBytes(path_ + ".pending"), marker);
  EXPECT_FALSE(Exists());
  EXPECT_EQ(Append(disk), "told: " + path_ + " was left as it is: " + path_ +
                              ".pending does not match it; it is kept as " + path_ +
                              ".pending.1.kept");
  EXPECT_EQ(Contents(), kHeader + kBlock);
}

// A folder in the marker's place is moved aside like any marker that proves
// nothing; when it cannot be moved, the appends go on without a marker and
// say why.
TEST_F(AppendBlockTest, MarkerThatIsAFolderDoesNotBlockTheAppends) {
  class NoRenames final : public testing::ForwardingFileSystem {
   public:
    std::error_code Rename(const std::string&, const std::string&) override {
      return std::make_error_code(std::errc::permission_denied);
    }
  };
  WriteFile(kHeader);
  fs::create_directory(path_ + ".pending");
  NoRenames noRenames;
  const std::string told = "told: " + path_ + " was left as it is: " + path_ +
                           ".pending is not a file and cannot be moved aside (Permission "
                           "denied); " +
                           path_ + " is written without protection against an interrupted write";
  EXPECT_EQ(Append(noRenames), told);
  EXPECT_EQ(Append(noRenames, "second\r\n"), told);
  EXPECT_EQ(Contents(), kHeader + kBlock + "second\r\n");
  EXPECT_TRUE(fs::is_directory(path_ + ".pending"));

  DiskFileSystem disk;
  EXPECT_EQ(Append(disk, "third\r\n"), "told: " + path_ + " was left as it is: " + path_ +
                                           ".pending is not a file; it is kept as " + path_ +
                                           ".pending.1.kept");
  EXPECT_TRUE(fs::is_directory(path_ + ".pending.1.kept"));
  EXPECT_EQ(Contents(), kHeader + kBlock + "second\r\nthird\r\n");
  EXPECT_FALSE(vintok::testing::Exists(path_ + ".pending"));
}

}  // namespace
}  // namespace vintok::readout
