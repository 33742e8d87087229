// Hubs and stations that stop answering without closing their connections
// (SIGSTOP, as a frozen server or a laptop that lost power leaves them),
// against a real PostgreSQL started by the test: the sync, the board and
// the results tool name a frozen hub within about 30 s and its return once;
// a frozen sync's claim is freed within a minute for its replacement.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "disk/disk_file_system.h"
#include "event_hub.h"
#include "file_bytes.h"
#include "fixed_clock.h"
#include "hub/hub_connection.h"
#include "numbered_read.h"
#include "readout/append_file.h"
#include "readout/readout_archive.h"
#include "sync_process.h"
#include "test_cluster.h"
#include "test_files.h"
#include "vintok-results/results_tool.h"
#include "vintok-sync/sync_tool.h"

namespace vintok {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using testing::NumberedRead;
using testing::ReadBytes;

const std::string kExamples = std::string(VINTOK_TEST_DATA_DIR) + "/../../examples/";

// Waits up to `limit` for `done`; how long it took, or nothing.
std::optional<std::chrono::milliseconds> TimeUntil(const std::function<bool()>& done,
                                                   std::chrono::seconds limit) {
  const Steady::time_point start = Steady::now();
  while (!done()) {
    if (Steady::now() - start > limit) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
}

class HubSilenceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::InitEventHub(cluster_); }

  void Append(const readout::ArchivedRead& read) {
    (void)readout::AppendBlock(disk_, clock_, archive_, readout::ArchiveHeader(),
                               readout::ArchiveRecord(read));
  }
  long long HubCount() {
    hub::HubConnection admin(cluster_.Conninfo(), clock_);
    return admin.Run("SELECT count(*) FROM vintok.read").Number(0, 0);
  }
  std::vector<std::string> SyncArgs() const {
    return {"--hub",     cluster_.Conninfo("station1", "one"),
            "--station", "station1",
            archive_,    "--retry-max",
            "1"};
  }

  testing::TestCluster cluster_;
  testing::TempDir dir_;
  disk::DiskFileSystem disk_;
  vintok::testing::FixedClock clock_{vintok::testing::FixedClock::Waits::Real};
  const std::string archive_ = dir_.File("ibutton.reads.csv");
};

TEST_F(HubSilenceTest, AFrozenHubIsNamedBySyncBoardAndResultsAndItsReturnOnce) {
  Append(NumberedRead(1));
  const std::string syncLog = dir_.File("sync.log"), boardLog = dir_.File("board.log");
  testing::SyncProcess sync(SyncArgs(), syncLog);
  testing::BoardProcess board(
      VINTOK_BOARD_PROGRAM,
      {"--hub", cluster_.Conninfo("board", "board"), "--ini", kExamples + "vintok.ini"}, boardLog);
  ASSERT_TRUE(TimeUntil([&] { return HubCount() == 1; }, 30s));

  cluster_.Freeze();
  // The results tool, started on the frozen hub with the default connect
  // timeout (none in its connection string), ends with a clear line.
  std::string conninfo = cluster_.Conninfo("board", "board");
  conninfo.erase(conninfo.find(" connect_timeout="));
  auto results = std::async(std::launch::async, [&] {
    std::ostringstream out, err;
    testing::FixedClock clock(clock::UtcTimeOfDay{10, 30, 0},
                              testing::FixedClock::Waits::PassButPollReal);
    const Steady::time_point start = Steady::now();
    const int status = results::RunResultsTool({"--ini", kExamples + "vintok.ini", "--start-list",
                                                kExamples + "start-list.csv", "--hub", conninfo},
                                               out, err, disk_, clock);
    return std::make_tuple(status, err.str(), Steady::now() - start);
  });
  const std::string told = "the hub does not answer: no answer for 15 s";
  const auto syncTold =
      TimeUntil([&] { return ReadBytes(syncLog).find(told) != std::string::npos; }, 40s);
  const auto boardTold =
      TimeUntil([&] { return ReadBytes(boardLog).find(told) != std::string::npos; }, 40s);
  const auto [status, said, took] = results.get();
  std::cout << "frozen hub named after: sync " << (syncTold ? syncTold->count() : -1)
            << " ms, board (from then) " << (boardTold ? boardTold->count() : -1) << " ms, results "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  ASSERT_TRUE(syncTold) << ReadBytes(syncLog);
  ASSERT_TRUE(boardTold) << ReadBytes(boardLog);
  EXPECT_LE(*syncTold, 30s);
  EXPECT_LE(*syncTold + *boardTold, 30s);
  EXPECT_EQ(status, results::kNothingWritten);
  EXPECT_TRUE(
      said.starts_with("vintok-results: the hub does not answer: connection to server on "
                       "socket"))
      << said;
  EXPECT_TRUE(said.ends_with("failed: timeout expired\n")) << said;
  EXPECT_GE(took, 9s);
  EXPECT_LE(took, 20s);
  // The connection string's own timeout replaces the default.
  const Steady::time_point start = Steady::now();
  EXPECT_THROW(hub::HubConnection(conninfo + " connect_timeout=2", clock_), hub::HubError);
  EXPECT_LE(Steady::now() - start, 5s);

  // A while longer frozen, then back: each says so once.
  std::this_thread::sleep_for(15s);
  cluster_.Thaw();
  Append(NumberedRead(2));
  EXPECT_TRUE(TimeUntil([&] { return HubCount() == 2; }, 30s));
  EXPECT_TRUE(TimeUntil(
      [&] { return ReadBytes(boardLog).find("answers again") != std::string::npos; }, 30s));
  EXPECT_EQ(ReadBytes(syncLog), "vintok-sync: station station1: " + told +
                                    "; trying again until it does\n"
                                    "vintok-sync: station station1: the hub answers again\n");
  EXPECT_EQ(board.Stop(), 0);
  EXPECT_EQ(ReadBytes(boardLog), "vintok-board: " + told +
                                     "; the board shows what it has and tries again\n"
                                     "vintok-board: the hub answers again\n");
}

TEST_F(HubSilenceTest, AFrozenSyncsClaimIsFreedForItsReplacementWithinAMinute) {
  Append(NumberedRead(1));
  testing::SyncProcess frozen(SyncArgs(), dir_.File("frozen.log"));
  ASSERT_TRUE(TimeUntil([&] { return HubCount() == 1; }, 30s));
  frozen.Signal(SIGSTOP);
  Append(NumberedRead(2));

  // The operator starts a replacement until it is let in.
  std::string said;
  const auto shipped = TimeUntil(
      [&] {
        std::ostringstream out, err;
        const std::atomic<bool> never{false};
        std::vector<std::string> args = SyncArgs();
        args.push_back("--once");
        const int status = sync::RunSyncTool(args, disk_, clock_, out, err, never);
        said = out.str() + err.str();
        return status != sync::kStationTaken;
      },
      90s);
  std::cout << "a frozen sync's claim freed after " << (shipped ? shipped->count() : -1) << " ms\n";
  ASSERT_TRUE(shipped) << said;
  EXPECT_LE(*shipped, 60s);
  EXPECT_EQ(said, "vintok-sync: station station1: 1 records shipped, 2 in the hub\n");
  EXPECT_EQ(HubCount(), 2);
  frozen.Signal(SIGCONT);
}

}  // namespace
}  // namespace vintok
