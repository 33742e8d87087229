// What the board makes of the archive's reads: each evaluated with the event
// file, listed newest first.

#include "board/board_data.h"

#include <gtest/gtest.h>

#include <sstream>

#include "disk/disk_file_system.h"

namespace vintok::board {
namespace {

using namespace std::chrono_literals;

const std::string kIni = std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini";
constexpr int32_t kStart = 1340092800;  // 10:00:00 at the event, on the boxes' clock (UTC)

results::ArchivedRead Read(const std::string& startNumber, int32_t runTime,
                           bool withFinish = true) {
  results::ArchivedRead read;
  read.pcTime = "2012-06-19 12:00:00";
  read.startNumText = startNumber;
  read.fobNumText = startNumber;
  read.slots.fill(-1);
  read.slots[0] = kStart;
  read.slots[1] = kStart + 600;
  read.slots[2] = kStart + 1200;
  if (withFinish) read.slots[31] = kStart + runTime;
  return read;
}

SourcedRead Entry(int line, results::ArchivedRead read) {
  SourcedRead sourced;
  sourced.origin = "ibutton.reads.csv line " + std::to_string(line);
  sourced.place = "ibutton.reads.csv:" + std::to_string(line);
  sourced.entry.line = line;
  sourced.entry.read = std::move(read);
  return sourced;
}

TEST(RunTimeTextTest, MinutesUnderAnHourHoursAbove) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0:00"},       {59, "0:59"},      {3125, "52:05"}, {3599, "59:59"},
      {3600, "1:00:00"}, {7300, "2:01:40"}, {-65, "-1:05"},  {-2147483647 - 1, "-596523:14:08"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(RunTimeText(seconds), text) << seconds;
}

TEST(BoardDataTest, ListsTheReadsNewestFirstWithTheirEvaluation) {
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(replay::EventFile(disk, kIni, "./"), {}, {}, err);
  EXPECT_EQ(data.Render()->readsJson, "[]");
  EXPECT_EQ(data.Render()->version, 0u);

  EXPECT_TRUE(data.Add({Entry(2, Read("12", 3125)), Entry(3, Read("<b>\"7\"</b>", 0, false))}));
  const auto snapshot = data.Render();
  EXPECT_EQ(snapshot->version, 1u);
  EXPECT_EQ(
      snapshot->readsJson,
      R"([{"class":"","fobNumber":"<b>\"7\"</b>","foxes":2,"line":3,"name":"","ok":false,)"
      R"("pcTime":"2012-06-19 12:00:00","runTime":"","startNumber":"<b>\"7\"</b>",)"
      R"("status":"**Finish Punch ERROR**"},)"
      R"({"class":"","fobNumber":"12","foxes":2,"line":2,"name":"","ok":true,)"
      R"("pcTime":"2012-06-19 12:00:00","runTime":"52:05","startNumber":"12","status":"OK"}])");
  EXPECT_EQ(snapshot->boardJson,
            R"({"ranking":[],"reads":)" + snapshot->readsJson + R"(,"version":1})");
  EXPECT_EQ(err.str(), "");
}

TEST(BoardDataTest, TextThatIsNotUtf8IsShownReplacedNotRefused) {
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(replay::EventFile(disk, kIni, "./"), {}, {}, err);
  data.Add({Entry(2, Read("1\xE9", 3125))});
  EXPECT_NE(data.Render()->readsJson.find("\"startNumber\":\"1\xEF\xBF\xBD\""), std::string::npos)
      << data.Render()->readsJson;
}

}  // namespace
}  // namespace vintok::board
