// The reader killed at random moments while it reads in a loop, alone or as
// two copies in one folder: after every kill, once the program has started
// again, the run log, the export file and the readout archive hold only whole
// blocks, and nothing written before the kill has changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "readout/append_file.h"
#include "readout/readout_archive.h"
#include "reliability_support.h"
#include "test_files.h"

#ifdef __linux__
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vintok::testing {
namespace {

#ifdef __linux__

using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string DataFile(const std::string& name) {
  return std::string(VINTOK_TEST_DATA_DIR) + "/" + name;
}

struct Blocks {
  std::string goodLog, errorLog, kor;
  std::string goodRecord, errorRecord;  // the archive's
};

// The blocks a loop writes with the given start numbers, from the same reads
// in a directory of their own.
Blocks ReferenceBlocks(const std::string& dir, const std::string& goodNumber = "12",
                       const std::string& errorNumber = "7") {
  const config::EventConfig event = WorkedEvent(dir, DataFile("ini/worked_example.ini"));
  disk::DiskFileSystem disk;
  SimulatedReader good(DataFile("fobs/worked-example.txt"), disk);
  SimulatedReader withErrors(DataFile("fobs/late-start-no-finish.txt"), disk);
  PlainView view;
  view.startNum = view.fobNum = goodNumber;
  EXPECT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);
  const std::string log = ReadBytes(dir + "ibutton.log");
  view.startNum = view.fobNum = errorNumber;
  EXPECT_EQ(withErrors.Read(view, event), readflow::ReadEnd::WithErrors);
  const std::string archive = ReadBytes(dir + "ibutton.reads.csv");
  const std::string header = readout::ArchiveHeader();
  const size_t secondRecord = archive.find('\n', header.size()) + 1;
  return {log, ReadBytes(dir + "ibutton.log").substr(log.size()),
          ReadBytes(dir + "ibutton.kor").substr(std::string(kKorHeader).size()),
          archive.substr(header.size(), secondRecord - header.size()),
          archive.substr(secondRecord)};
}

// Splits `text` into whole copies of the given blocks; the number of each,
// or -1 when anything else is in it.
std::vector<int> CountWholeBlocks(const std::string& text, const std::vector<std::string>& blocks) {
  std::vector<int> counts(blocks.size(), 0);
  for (size_t at = 0; at < text.size();) {
    size_t which = 0;
    while (which < blocks.size() && text.compare(at, blocks[which].size(), blocks[which]) != 0)
      ++which;
    if (which == blocks.size()) return {-1};
    ++counts[which];
    at += blocks[which].size();
  }
  return counts;
}

pid_t StartLoop(const std::string& dir, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {VINTOK_READ_LOOP, dir, DataFile("ini/worked_example.ini"),
                                   DataFile("fobs/worked-example.txt"),
                                   DataFile("fobs/late-start-no-finish.txt")};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

void KillAndReap(pid_t pid) {
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the read loop stopped by itself, status " << status;
}

uintmax_t SizeOr0(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// The three output files of a program directory, as the program's next start
// leaves them.
struct Outputs {
  std::string log, kor, archive;
};

// How long loops take on this build and machine from their start until each
// has exported a read (has a line "good" in its journal, or for a loop
// without a journal, until the export file holds a block), measured once in
// a folder of their own. The kills are spread over about that span, so that
// a slow build (the sanitizers) or a busy machine still sees kills after
// exports, and a fast one still sees kills at start-up.
Clock::duration TimeToFirstExports(const std::vector<std::vector<std::string>>& loops) {
  TempDir calibration;
  const std::string dir = calibration.Dir();
  fs::copy_file(DataFile("ini/worked_example.ini"), dir + "vintok.ini");
  std::vector<std::string> journals;
  const auto started = Clock::now();
  std::vector<pid_t> pids;
  for (std::vector<std::string> extra : loops) {
    if (!extra.empty()) {
      journals.push_back(dir + "journal-" + std::to_string(journals.size()));
      extra.push_back(journals.back());
    }
    pids.push_back(StartLoop(dir.substr(0, dir.size() - 1), extra));
  }
  const auto exported = [&] {
    if (journals.empty()) return SizeOr0(dir + "ibutton.kor") > std::string(kKorHeader).size();
    for (const std::string& journal : journals)
      if (SizeOr0(journal) == 0) return false;
    return true;
  };
  const auto limit = started + std::chrono::seconds(30);
  while (!exported() && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const Clock::duration taken = Clock::now() - started;
  for (const pid_t pid : pids) KillAndReap(pid);
  EXPECT_TRUE(exported()) << "the loops exported nothing within 30 s";
  return taken;
}

// A random span in [0, span), where span is at least `least`: the spans that
// suit a fast machine, stretched where the loops are slower.
std::chrono::microseconds RandomWithin(std::mt19937& random, Clock::duration span,
                                       Clock::duration least) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::max(span, least)).count();
  return std::chrono::microseconds(random() % std::max<decltype(micros)>(micros, 1));
}

// What the program does when it starts again: a block whose write the kill
// cut short (the kernel may stop a write at a page boundary) goes, without
// anything to tell: every marker a kill leaves proves its case.
Outputs RecoverAfterKill(const std::string& dir, int kill) {
  Outputs outputs;
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  for (const std::string name : {"ibutton.log", "ibutton.kor", "ibutton.reads.csv"}) {
    EXPECT_EQ(readout::RecoverInterruptedAppend(disk, clock, dir + name), std::nullopt)
        << name << " after kill " << kill;
    EXPECT_FALSE(Exists(dir + name + ".pending")) << name << " after kill " << kill;
  }
  outputs.log = ReadBytes(dir + "ibutton.log");
  outputs.kor = ReadBytes(dir + "ibutton.kor");
  outputs.archive = ReadBytes(dir + "ibutton.reads.csv");
  return outputs;
}

// The blocks of each file, counted against the blocks each writer writes
// (good and error for the log and the archive, one kind for the export);
// fails when a file holds anything but whole blocks after its header, or
// when anything written before the kill has changed.
struct BlockCounts {
  std::vector<int> log, kor, archive;
};
BlockCounts CheckWholeBlocks(const Outputs& now, const Outputs& before,
                             const std::vector<Blocks>& writers, int kill) {
  EXPECT_EQ(now.log.compare(0, before.log.size(), before.log), 0) << "log changed, kill " << kill;
  EXPECT_EQ(now.kor.compare(0, before.kor.size(), before.kor), 0)
      << "export changed, kill " << kill;
  EXPECT_EQ(now.archive.compare(0, before.archive.size(), before.archive), 0)
      << "archive changed, kill " << kill;
  std::vector<std::string> logBlocks, korBlocks, records;
  for (const Blocks& blocks : writers) {
    logBlocks.insert(logBlocks.end(), {blocks.goodLog, blocks.errorLog});
    korBlocks.push_back(blocks.kor);
    records.insert(records.end(), {blocks.goodRecord, blocks.errorRecord});
  }
  // An empty file is one whose first block never landed: the next append
  // gives it its header.
  const auto body = [kill](const std::string& text, const std::string& header, const char* what) {
    EXPECT_TRUE(text.empty() || text.rfind(header, 0) == 0)
        << what << " after kill " << kill << ":\n"
        << text;
    return text.empty() ? text : text.substr(header.size());
  };
  BlockCounts counts;
  counts.log = CountWholeBlocks(now.log, logBlocks);
  counts.kor = CountWholeBlocks(body(now.kor, kKorHeader, "export"), korBlocks);
  counts.archive =
      CountWholeBlocks(body(now.archive, readout::ArchiveHeader(), "archive"), records);
  EXPECT_NE(counts.log[0], -1) << "log after kill " << kill << " holds a broken block:\n"
                               << now.log;
  EXPECT_NE(counts.kor[0], -1) << "export after kill " << kill << " holds a broken block:\n"
                               << now.kor;
  EXPECT_NE(counts.archive[0], -1) << "archive after kill " << kill << " holds a broken record:\n"
                                   << now.archive;
  return counts;
}

TEST(KilledReader, EveryKillLeavesOnlyWholeBlocks) {
  TempDir reference;
  const Blocks blocks = ReferenceBlocks(reference.Dir());
  TempDir work;
  const std::string dir = work.Dir();
  // The event file is in place before the first loop starts: a loop killed
  // while copying it would leave half an event file for all later loops.
  fs::copy_file(DataFile("ini/worked_example.ini"), dir + "vintok.ini");
  const std::string logPath = dir + "ibutton.log";

  constexpr int kKills = 200;
  const Clock::duration firstExport = TimeToFirstExports({{}});
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::mt19937 random(20120619);
  Outputs before;
  BlockCounts counts;
  int kills = 0;
  int killsWhileReading = 0;
  while (kills < kKills && Clock::now() < deadline) {
    const pid_t pid = StartLoop(dir.substr(0, dir.size() - 1));
    ASSERT_GT(pid, 0);
    if (random() % 2 == 0) {
      // Anywhere in the program's life, start-up included.
      std::this_thread::sleep_for(
          RandomWithin(random, firstExport * 3 / 2, std::chrono::milliseconds(40)));
    } else {
      // Once it is reading, within a few milliseconds: inside a read.
      const uintmax_t size = SizeOr0(logPath);
      const auto wait = Clock::now() + std::chrono::seconds(5);
      while (SizeOr0(logPath) == size && Clock::now() < wait)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::this_thread::sleep_for(
          RandomWithin(random, firstExport / 4, std::chrono::milliseconds(4)));
      ++killsWhileReading;
    }
    KillAndReap(pid);
    ++kills;

    const Outputs now = RecoverAfterKill(dir, kills);
    counts = CheckWholeBlocks(now, before, {blocks}, kills);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "after kill " << kills;
    // A block is exported only after its read's log block is written.
    ASSERT_LE(counts.kor[0], counts.log[0]);
    // A read is archived before it is logged, so every logged read can be
    // replayed; at most the read a kill stopped is archived and not logged.
    ASSERT_GE(counts.archive[0], counts.log[0]) << "after kill " << kills;
    ASSERT_GE(counts.archive[1], counts.log[1]) << "after kill " << kills;
    ASSERT_LE(counts.archive[0] + counts.archive[1], counts.log[0] + counts.log[1] + kills);
    if (now.archive.empty()) {
      ASSERT_TRUE(now.log.empty()) << "a logged read without an archive";
    }
    before = now;
  }

  std::cout << "first export after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(firstExport).count()
            << " ms; kills survived: " << kills << " (" << killsWhileReading
            << " while reading); log blocks: " << counts.log[0] << " clean + " << counts.log[1]
            << " with errors; export blocks: " << counts.kor[0] << "\n";
  EXPECT_GE(kills, 50) << "too few kills in the time allowed";
  EXPECT_GT(counts.kor[0], 0) << "the loop never got to export";
  ::testing::Test::RecordProperty("kills", kills);
}

// The lines "good" and "error" of a loop's journal: the reads that showed
// success.
std::array<int, 2> JournalCounts(const std::string& path) {
  std::array<int, 2> counts = {0, 0};
  std::istringstream lines(ReadBytes(path));
  for (std::string line; std::getline(lines, line);) ++counts[line == "good" ? 0 : 1];
  return counts;
}

// Two copies of the program in one folder, both reading, killed at random:
// the lock keeps their blocks apart, so every file holds whole blocks only,
// and every read that showed success is there, once. A kill may leave one
// read per copy that landed without showing success.
TEST(KilledReader, TwoCopiesKilledAtRandomKeepEveryReadOnce) {
  TempDir referenceA, referenceB;
  const std::vector<Blocks> writers = {ReferenceBlocks(referenceA.Dir(), "12", "7"),
                                       ReferenceBlocks(referenceB.Dir(), "14", "9")};
  TempDir work;
  const std::string dir = work.Dir();
  fs::copy_file(DataFile("ini/worked_example.ini"), dir + "vintok.ini");
  const std::string journals[] = {dir + "journal-a", dir + "journal-b"};

  constexpr int kKills = 100;
  const Clock::duration firstExports = TimeToFirstExports({{"12", "7"}, {"14", "9"}});
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::mt19937 random(20120620);
  Outputs before;
  BlockCounts counts;
  int kills = 0;
  while (kills < kKills && Clock::now() < deadline) {
    const pid_t a = StartLoop(dir.substr(0, dir.size() - 1), {"12", "7", journals[0]});
    const pid_t b = StartLoop(dir.substr(0, dir.size() - 1), {"14", "9", journals[1]});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(5) +
        RandomWithin(random, firstExports * 3 / 2, std::chrono::milliseconds(40)));
    KillAndReap(a);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    KillAndReap(b);
    ++kills;

    const Outputs now = RecoverAfterKill(dir, kills);
    counts = CheckWholeBlocks(now, before, writers, kills);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "after kill " << kills;
    for (int w = 0; w < 2; ++w) {
      const std::array<int, 2> shown = JournalCounts(journals[w]);
      const int logGood = counts.log[2 * w], logError = counts.log[2 * w + 1];
      const int kor = counts.kor[w];
      const int archived = counts.archive[2 * w] + counts.archive[2 * w + 1];
      SCOPED_TRACE("copy " + std::to_string(w) + " after kill " + std::to_string(kills));
      ASSERT_GE(logGood, shown[0]);
      ASSERT_GE(logError, shown[1]);
      ASSERT_GE(kor, shown[0]);
      ASSERT_LE(logGood + logError, shown[0] + shown[1] + kills);
      ASSERT_LE(kor, shown[0] + kills);
      ASSERT_GE(archived, logGood + logError);  // archived before it is logged
      ASSERT_LE(archived, shown[0] + shown[1] + kills);
    }
    before = now;
  }

  const std::array<int, 2> shownA = JournalCounts(journals[0]);
  const std::array<int, 2> shownB = JournalCounts(journals[1]);
  std::cout << "both copies exported after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(firstExports).count()
            << " ms; kills of both copies survived: " << kills << "; reads shown: " << shownA[0]
            << "+" << shownA[1] << " and " << shownB[0] << "+" << shownB[1]
            << "; log blocks: " << counts.log[0] + counts.log[1] << " and "
            << counts.log[2] + counts.log[3] << "; export blocks: " << counts.kor[0] << " and "
            << counts.kor[1] << "\n";
  EXPECT_GE(kills, 30) << "too few kills in the time allowed";
  EXPECT_GT(counts.kor[0], 0) << "the first copy never got to export";
  EXPECT_GT(counts.kor[1], 0) << "the second copy never got to export";
  ::testing::Test::RecordProperty("kills", kills);
}

#else

TEST(KilledReader, EveryKillLeavesOnlyWholeBlocks) { GTEST_SKIP() << "needs fork and SIGKILL"; }
TEST(KilledReader, TwoCopiesKilledAtRandomKeepEveryReadOnce) {
  GTEST_SKIP() << "needs fork and SIGKILL";
}

#endif

}  // namespace
}  // namespace vintok::testing
