// Two copies of the program appending to one file at the same time, as two
// real processes: the file's lock lets one writer in at a time, so neither
// can cut or unmark the other's block.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "readout/append_file.h"
#include "test_files.h"

#ifdef __linux__
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vintok::testing {
namespace {

#ifdef __linux__

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::Exists;
using testing::ReadBytes;

const std::string kHeader = "@SAVE\r\n@BEGIN-KOR\r\n";
const std::string kOtherBlock = "# -- Start No.21 Fob No:21 --\r\n";
const std::string kOwnBlock = "# -- Start No.22 Fob No:22 --\r\n";

class TwoWritersTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::WriteBytes(path, kHeader); }

  // Starts the other copy's append of kOtherBlock; returns once it holds the
  // lock and is flushing, where it stays for `pause`.
  pid_t StartOther(milliseconds pause, const char* flush) {
    std::vector<std::string> args = {VINTOK_APPEND_WRITER,
                                     path,
                                     kOtherBlock,
                                     std::to_string(pause.count()),
                                     flush,
                                     signal,
                                     result};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Exists(signal) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(1));
    EXPECT_TRUE(Exists(signal)) << "the other copy never got to its flush";
    return pid;
  }
  // What the other copy's append ended with.
  std::string OtherResult(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return ReadBytes(result);
  }
  std::string Append(milliseconds wait = readout::kWriterWait) {
    try {
      const std::optional<std::string> notice =
          readout::AppendBlock(disk, clock, path, kHeader, kOwnBlock, wait);
      return notice.value_or("");
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }

  testing::TempDir dir;
  const std::string path = dir.File("ibutton.kor");
  const std::string signal = dir.File("flushing");
  const std::string result = dir.File("result");
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock{
      vintok::testing::FixedClock::Waits::Real};  // the other writer is a real process
};

// The other copy's flush fails while this one wants to append: its cut-back
// takes only its own bytes, and this copy's block lands after it.
TEST_F(TwoWritersTest, FailedFlushOfOneCopyKeepsTheOthersBlock) {
  const pid_t other = StartOther(milliseconds(300), "io");
  EXPECT_EQ(Append(), "");
  EXPECT_EQ(OtherResult(other), "Unable to write to " + path + ": Input/output error");
  EXPECT_EQ(ReadBytes(path), kHeader + kOwnBlock);
  EXPECT_FALSE(Exists(path + ".pending"));
}

// While the other copy appends, its marker is live: a recovery here neither
// touches it nor the file, and both blocks land once each.
TEST_F(TwoWritersTest, NeitherCopyTakesTheOthersLiveMarker) {
  const pid_t other = StartOther(milliseconds(300), "ok");
  const std::string marker = ReadBytes(path + ".pending");
  EXPECT_NE(marker, "");
  EXPECT_EQ(readout::RecoverInterruptedAppend(disk, clock, path, milliseconds(30)), std::nullopt);
  EXPECT_EQ(ReadBytes(path + ".pending"), marker);
  EXPECT_EQ(ReadBytes(path), kHeader + kOtherBlock);
  EXPECT_EQ(Append(), "");
  EXPECT_EQ(OtherResult(other), "appended");
  EXPECT_EQ(ReadBytes(path), kHeader + kOtherBlock + kOwnBlock);
  EXPECT_FALSE(Exists(path + ".pending"));
}

// A copy that cannot get the lock in the time allowed writes nothing and
// names the file.
TEST_F(TwoWritersTest, CopyThatCannotGetTheLockWritesNothing) {
  const pid_t other = StartOther(milliseconds(400), "ok");
  EXPECT_EQ(Append(milliseconds(50)),
            "Unable to write to " + path + ": Another program is writing this file");
  EXPECT_EQ(OtherResult(other), "appended");
  EXPECT_EQ(ReadBytes(path), kHeader + kOtherBlock);
  EXPECT_FALSE(Exists(path + ".pending"));
}

#else

TEST(TwoWritersTest, NeedsPosixSpawn) { GTEST_SKIP() << "starts the second copy with posix_spawn"; }

#endif

}  // namespace
}  // namespace vintok::testing
