// The event's data and the station view through a real PostgreSQL: the
// organiser stores the event file with vintok-sync --init, a board started
// without one takes it from the hub, each station's sync reports itself, and
// the board's station view shows a station whose sync was killed as not
// connected, with the records its archive holds that the hub does not, and
// one whose sync froze as not connected once its reports stop.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "clock/clock.h"
#include "disk/disk_file_system.h"
#include "event_hub.h"
#include "file_bytes.h"
#include "fixed_clock.h"
#include "http_client.h"
#include "numbered_read.h"
#include "readout/readout_archive.h"
#include "station_syncs.h"
#include "test_cluster.h"
#include "test_files.h"
#include "vintok-sync/sync_tool.h"

namespace vintok {
namespace {

using namespace std::chrono_literals;

const std::string kIni = std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini";

// The station view's JSON with each report's time, which the test cannot
// know, as "T".
std::string Stations(uint16_t port) {
  return std::regex_replace(testing::Body(testing::Get(port, "/api/stations")),
                            std::regex(R"("reported":"[0-9: -]{19}")"), R"("reported":"T")");
}

// Asks the board until its station view holds `wanted`; the last answer.
std::string AwaitStations(uint16_t port, const std::string& wanted) {
  std::string stations;
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
    stations = Stations(port);
    if (stations.find(wanted) != std::string::npos) break;
  }
  return stations;
}

std::string Station(const std::string& name, bool connected, const std::string& lastRead,
                    int shipped, int backlog) {
  return R"({"station":")" + name + R"(","connected":)" + (connected ? "true" : "false") +
         R"(,"lastRead":")" + lastRead + R"(","shipped":)" + std::to_string(shipped) +
         R"(,"backlog":)" + std::to_string(backlog) +
         R"(,"archive":"ibutton.reads.csv","reported":"T"})";
}

readout::ArchivedRead ReadAt(int startNumber, const std::string& pcTime) {
  readout::ArchivedRead read = testing::NumberedRead(startNumber);
  read.pcTime = pcTime;
  return read;
}

TEST(HubStations, TheBoardTakesTheEventFileFromTheHubAndShowsAStationThatStopped) {
  testing::TestCluster cluster;
  testing::InitEventHub(cluster);
  testing::TempDir dir;
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  {
    std::ostringstream out, err;
    const std::atomic<bool> never{false};
    ASSERT_EQ(sync::RunSyncTool({"--hub", cluster.Conninfo(), "--init", "--ini", kIni}, disk, clock,
                                out, err, never),
              sync::kDone)
        << err.str();
    EXPECT_EQ(out.str(),
              "vintok-sync: the hub's schema is up to date (version 3)\n"
              "vintok-sync: the event file " +
                  kIni + " is stored in the hub as version 1\n");
  }

  testing::StationSyncs stations(cluster, dir);
  const auto append = [&](size_t station, const readout::ArchivedRead& read) {
    stations.Append(station, read);
  };
  append(0, ReadAt(1, "2012-06-19 11:00:01"));
  append(0, ReadAt(2, "2012-06-19 11:00:02"));
  append(1, ReadAt(3, "2012-06-19 11:00:03"));

  testing::BoardProcess board(VINTOK_BOARD_PROGRAM, {"--hub", cluster.Conninfo("board", "board")},
                              dir.File("board.log"));
  EXPECT_TRUE(board.Said().starts_with(
      "vintok-board: from the hub: worked_example.ini (the hub's version 1)\n"))
      << board.Said();
  const std::string bothUp = R"({"hubAnswers":true,"stations":[)" +
                             Station("station1", true, "2012-06-19 11:00:02", 2, 0) + "," +
                             Station("station2", true, "2012-06-19 11:00:03", 1, 0) + "]}";
  EXPECT_EQ(AwaitStations(board.Port(), bothUp), bothUp);

  // The hub takes no read for a while (a long lock of the organiser's):
  // station2's sync reports the two new records of its archive, cannot ship
  // them, and is killed.
  hub::HubConnection organiser(cluster.Conninfo(), clock);
  organiser.RunScript("BEGIN; LOCK TABLE vintok.read IN EXCLUSIVE MODE");
  append(1, ReadAt(4, "2012-06-19 11:00:04"));
  append(1, ReadAt(5, "2012-06-19 11:00:05"));
  const std::string behind = Station("station2", true, "2012-06-19 11:00:03", 1, 2);
  EXPECT_NE(AwaitStations(board.Port(), behind).find(behind), std::string::npos);
  stations.syncs[1]->Kill();
  organiser.RunScript("ROLLBACK");

  const std::string stopped = Station("station2", false, "2012-06-19 11:00:03", 1, 2);
  const std::string view = AwaitStations(board.Port(), stopped);
  EXPECT_EQ(view, R"({"hubAnswers":true,"stations":[)" +
                      Station("station1", true, "2012-06-19 11:00:02", 2, 0) + "," + stopped +
                      "]}");
  const std::string page = testing::Body(testing::Get(board.Port(), "/stations"));
  EXPECT_NE(page.find("<tr class=\"down\"><td>station2</td><td>no</td><td>2012-06-19 "
                      "11:00:03</td><td class=\"num\">1</td><td class=\"num\">2</td>"
                      "<td>ibutton.reads.csv</td><td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<tr class=\"up\"><td>station1</td><td>yes</td>"), std::string::npos) << page;

  // A station's laptop that froze (lost power or its network) keeps its
  // connection, and so its claim, for a while: it is shown as not connected
  // once its reports stop, well before the server lets go of the claim.
  stations.syncs[0]->Signal(SIGSTOP);
  const auto frozen = std::chrono::steady_clock::now();
  const std::string silent = Station("station1", false, "2012-06-19 11:00:02", 2, 0);
  EXPECT_NE(AwaitStations(board.Port(), silent).find(silent), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - frozen, 22s);  // the claim lasts 25 s or more
  stations.syncs[0]->Signal(SIGCONT);

  // The board evaluated the reads with the hub's event file.
  const std::string reads = testing::Body(testing::Get(board.Port(), "/api/reads"));
  EXPECT_NE(reads.find(R"("startNumber":"3")"), std::string::npos) << reads;
  EXPECT_EQ(board.Stop(), 0);
  EXPECT_EQ(testing::ReadBytes(dir.File("board.log")), "");
}

}  // namespace
}  // namespace vintok
