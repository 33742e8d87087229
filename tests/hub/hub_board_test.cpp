// The whole chain on one machine: two stations' folders, each archive
// appended by the reader's archive writer, two vintok-sync processes, one
// PostgreSQL and one vintok-board --hub. A read at either station is on the
// board's live stream within one second and in /api/reads with its station;
// a start number read at both stations is shown as a conflict, its text
// escaped as JSON text, and neither read is dropped; the board outlives a
// restart of the hub's server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "board_process.h"
#include "event_hub.h"
#include "file_bytes.h"
#include "http_client.h"
#include "numbered_read.h"
#include "readout/readout_archive.h"
#include "station_syncs.h"
#include "test_cluster.h"
#include "test_files.h"

namespace vintok {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::NumberedRead;

const std::string kIni = std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini";

// How many times `text` holds `part`.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(HubBoard, AReadAtEitherStationIsOnTheBoardWithinASecond) {
  testing::TestCluster cluster;
  testing::InitEventHub(cluster);
  testing::TempDir dir;
  testing::StationSyncs stations(cluster, dir);
  const auto append = [&](size_t station, const readout::ArchivedRead& read) {
    stations.Append(station, read);
  };
  // A read shipped before the board starts is on it from the first page.
  append(0, NumberedRead(1));

  testing::BoardProcess board(VINTOK_BOARD_PROGRAM,
                              {"--hub", cluster.Conninfo("board", "board"), "--ini", kIni},
                              dir.File("board.log"));
  testing::Connection live(board.Port());
  ASSERT_TRUE(live.Send("GET /events HTTP/1.1\r\nHost: board\r\n\r\n"));
  std::string stream = live.Receive(5000ms, [](const std::string& text) {
    return text.find(R"("startNumber":"1")") != std::string::npos;
  });
  ASSERT_NE(stream.find(R"("startNumber":"1")"), std::string::npos) << stream;

  // Each read on the stream within a second of its append, whichever
  // station read it.
  for (int n = 2; n <= 11; ++n) {
    const std::string wanted = R"("startNumber":")" + std::to_string(n) + "\"";
    append(n % 2, NumberedRead(n));
    const Clock::time_point appended = Clock::now();
    const std::string more = live.Receive(
        5000ms, [&](const std::string& text) { return text.find(wanted) != std::string::npos; });
    EXPECT_NE(more.find(wanted), std::string::npos) << "start number " << n;
    EXPECT_LT(Clock::now() - appended, 1s) << "start number " << n;
  }

  std::string reads = testing::Body(testing::Get(board.Port(), "/api/reads"));
  EXPECT_EQ(Count(reads, R"("startNumber")"), 11u) << reads;
  EXPECT_EQ(Count(reads, R"("station":"station1")"), 6u) << reads;
  EXPECT_EQ(Count(reads, R"("station":"station2")"), 5u) << reads;
  EXPECT_EQ(testing::Body(testing::Get(board.Port(), "/api/board")).find("conflicts"),
            std::string::npos);

  // One start number, typed with markup, read at both stations: both reads
  // stay and the board names the conflict.
  readout::ArchivedRead first = NumberedRead(12), second = NumberedRead(12, 99);
  first.startNumText = second.startNumText = "<b>12</b>";
  append(0, first);
  // The second read once the first is on the board: the stations' syncs
  // ship side by side, and the conflict names them in the order they reached the hub.
  live.Receive(5000ms, [](const std::string& text) {
    return text.find(R"("startNumber":"<b>12</b>")") != std::string::npos;
  });
  append(1, second);
  const std::string conflict =
      R"j({"startNumber":"<b>12</b>","stations":["station1","station2"],)j"
      R"j("text":"Start number <b>12</b> was read at station1 and station2: read 2012-06-19 )j"
      R"j(12:00:00 (station1: ibutton.reads.csv line 8), read 2012-06-19 12:00:00 )j"
      R"j((station2: ibutton.reads.csv line 7)"})j";
  stream = live.Receive(
      5000ms, [&](const std::string& text) { return text.find(conflict) != std::string::npos; });
  EXPECT_NE(stream.find(conflict), std::string::npos) << stream;
  const std::string whole = testing::Body(testing::Get(board.Port(), "/api/board"));
  EXPECT_NE(whole.find(R"("conflicts":[)" + conflict + "]"), std::string::npos) << whole;
  reads = testing::Body(testing::Get(board.Port(), "/api/reads"));
  EXPECT_EQ(Count(reads, R"("startNumber":"<b>12</b>")"), 2u) << reads;

  EXPECT_EQ(testing::ReadBytes(dir.File("board.log")), "");

  // The hub's server stops and starts again: the board names the loss once,
  // keeps serving, and shows what the station read meanwhile.
  cluster.Stop();
  append(0, NumberedRead(13));
  cluster.Start();
  stream = live.Receive(20000ms, [](const std::string& text) {
    return text.find(R"("startNumber":"13")") != std::string::npos;
  });
  EXPECT_NE(stream.find(R"("startNumber":"13")"), std::string::npos) << stream;
  EXPECT_EQ(board.Stop(), 0);
  const std::string log = testing::ReadBytes(dir.File("board.log"));
  EXPECT_TRUE(log.starts_with("vintok-board: the hub does not answer: ")) << log;
  EXPECT_EQ(Count(log, "\n"), 2u) << log;
  EXPECT_TRUE(
      log.ends_with("; the board shows what it has and tries again\n"
                    "vintok-board: the hub answers again\n"))
      << log;
}

}  // namespace
}  // namespace vintok
