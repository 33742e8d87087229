// What the board makes of the reads: each evaluated with the event file,
// listed newest first with the start list's name and class, and with a start
// list the ranking and the ResultList that vintok-results makes of the same
// reads.

#include "vintok-board/board_data.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "disk/disk_file_system.h"
#include "event/event_results.h"
#include "fixed_clock.h"
#include "iof/iof_schema.h"
#include "test_files.h"
#include "vintok-board/print_page.h"
#include "vintok-results/results_tool.h"

namespace vintok::board {
namespace {

const std::string kIni = std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini";
const std::string kExamples = std::string(VINTOK_TEST_DATA_DIR) + "/../../examples/";
const std::string kExpected = std::string(VINTOK_TEST_DATA_DIR) + "/iof/expected/";
constexpr int32_t kStart = 1340092800;  // 10:00:00 at the event, on the boxes' clock (UTC)
// 2012-06-19 12:30:00 UTC+2, when the documents are made.
const testing::FixedClock kClock(clock::UtcTimeOfDay{10, 30, 0});

readout::ArchivedRead Read(const std::string& startNumber, int32_t runTime,
                           bool withFinish = true) {
  readout::ArchivedRead read;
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

SourcedRead Entry(int line, readout::ArchivedRead read) {
  SourcedRead sourced;
  sourced.origin = "ibutton.reads.csv line " + std::to_string(line);
  sourced.place = "ibutton.reads.csv:" + std::to_string(line);
  sourced.entry.line = line;
  sourced.entry.read = std::move(read);
  return sourced;
}

// Every read of an archive file, as a source delivers them.
std::vector<SourcedRead> ReadsOf(const std::string& path) {
  std::vector<SourcedRead> reads;
  for (readout::ArchiveEntry& entry : readout::ParseArchive(testing::ReadBytes(path)).reads)
    reads.push_back({event::ArchiveOrigin(path, entry.line),
                     path + ":" + std::to_string(entry.line), std::move(entry)});
  return reads;
}

ResultListMaker Maker(const std::string& eventName = "ARDF") {
  return {eventName, "vintok-board 1.01", kClock};
}

// Run times as the board and vintok-results show them.
TEST(RunTimeTextTest, HoursMinutesAndSeconds) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0:00:00"},    {59, "0:00:59"},       {3125, "0:52:05"},
      {3599, "0:59:59"}, {3600, "1:00:00"},     {7300, "2:01:40"},
      {-65, "-0:01:05"}, {360000, "100:00:00"}, {-2147483647 - 1, "-596523:14:08"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ranking::FormatRunTime(seconds), text);
}

TEST(BoardDataTest, ListsTheReadsNewestFirstWithTheirEvaluation) {
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(event::EventFile(disk, kIni, "./"), std::nullopt, {}, Maker(), err);
  EXPECT_EQ(data.Render()->readsJson.Text(), "[]");
  EXPECT_EQ(data.Render()->version, 0u);

  EXPECT_TRUE(data.Add({Entry(2, Read("12", 3125)), Entry(3, Read("<b>\"7\"</b>", 0, false))}));
  const auto snapshot = data.Render();
  EXPECT_EQ(snapshot->version, 1u);
  EXPECT_EQ(
      snapshot->readsJson.Text(),
      R"([{"class":"","fobNumber":"<b>\"7\"</b>","foxes":2,"line":3,"name":"","ok":false,)"
      R"("pcTime":"2012-06-19 12:00:00","result":"DidNotFinish","runTime":"",)"
      R"("startNumber":"<b>\"7\"</b>","status":"**Finish Punch ERROR**"},)"
      R"({"class":"","fobNumber":"12","foxes":2,"line":2,"name":"","ok":true,)"
      R"("pcTime":"2012-06-19 12:00:00","result":"OK","runTime":"0:52:05","startNumber":"12",)"
      R"("status":"OK"}])");
  EXPECT_EQ(snapshot->boardJson.Text(),
            R"({"event":{"name":"ARDF","utcOffset":2},"ranking":[],"reads":)" +
                snapshot->readsJson.Text() + R"(,"version":1})");
  // Without a start list there is no ranking to give out.
  EXPECT_EQ(snapshot->resultListStatus, 404u);
  EXPECT_EQ(snapshot->resultList.Text(),
            "The board was started without a start list (--start-list FILE).\n");
  EXPECT_EQ(err.str(), "");
}

// What keeps the board from being live goes out with the board, and only
// while it does.
TEST(BoardDataTest, TheSourcesStateIsSaidWhileTheBoardIsNotLive) {
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(event::EventFile(disk, kIni, "./"), std::nullopt, {}, Maker(), err);
  EXPECT_FALSE(data.SetSourceState("", ""));
  EXPECT_TRUE(data.SetSourceState("waiting", "waiting for a\"b.csv to appear"));
  EXPECT_FALSE(data.SetSourceState("waiting", "waiting for a\"b.csv to appear"));
  EXPECT_EQ(data.Render()->boardJson.Text(),
            R"({"event":{"name":"ARDF","utcOffset":2},"ranking":[],"reads":[],)"
            R"("source":{"state":"waiting","text":"waiting for a\"b.csv to appear"},"version":1})");
  EXPECT_FALSE(data.SourceStopped());
  EXPECT_TRUE(data.SetSourceState("", ""));
  EXPECT_EQ(data.Render()->boardJson.Text(),
            R"({"event":{"name":"ARDF","utcOffset":2},"ranking":[],"reads":[],"version":2})");
  EXPECT_TRUE(data.SetSourceState("stopped", "gone"));
  EXPECT_TRUE(data.SourceStopped());
}

// A page that has the board gets only what changed: the new reads, and a
// part of the board that changed as it is now, null once it is gone.
TEST(BoardDataTest, AChangeCarriesOnlyWhatChanged) {
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(event::EventFile(disk, kIni, "./"), std::nullopt, {}, Maker(), err);
  data.Add({Entry(2, Read("12", 3125)), Entry(3, Read("13", 3000))});
  EXPECT_EQ(data.Render()->version, 1u);
  data.Add({Entry(4, Read("14", 2000))});
  auto snapshot = data.Render();
  EXPECT_EQ(snapshot->changeFrom, 1u);
  ASSERT_TRUE(snapshot->changeEvent);
  EXPECT_EQ(*snapshot->changeEvent,
            "event: change\ndata: "
            R"({"from":1,"reads":[{"class":"","fobNumber":"14","foxes":2,"line":4,"name":"",)"
            R"("ok":true,"pcTime":"2012-06-19 12:00:00","result":"OK","runTime":"0:33:20",)"
            R"("startNumber":"14","status":"OK"}],"version":2})"
            "\n\n");
  data.SetSourceState("waiting", "waiting for b.csv to appear");
  EXPECT_EQ(*data.Render()->changeEvent,
            "event: change\ndata: "
            R"({"from":2,"source":{"state":"waiting","text":"waiting for b.csv to appear"},)"
            R"("reads":[],"version":3})"
            "\n\n");
  data.SetSourceState("", "");
  EXPECT_EQ(*data.Render()->changeEvent,
            "event: change\ndata: {\"from\":3,\"source\":null,\"reads\":[],\"version\":4}\n\n");
  // Nothing changed: nothing to give.
  snapshot = data.Render();
  EXPECT_EQ(snapshot->changeEvent, nullptr);
  EXPECT_EQ(snapshot->version, 4u);
}

// Reads are kept in runs of text; the list stays whole and newest first
// across them, however the reads came in.
TEST(BoardDataTest, ManyReadsAreListedWholeNewestFirst) {
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(event::EventFile(disk, kIni, "./"), std::nullopt, {}, Maker(), err);
  int line = 2;
  for (const int batch : {1, 700, 1, 300, 511, 1}) {
    std::vector<SourcedRead> reads;
    for (int i = 0; i < batch; ++i, ++line) reads.push_back(Entry(line, Read("1", 3000)));
    data.Add(reads);
    const auto listed = nlohmann::json::parse(data.Render()->readsJson.Text());
    ASSERT_EQ(listed.size(), static_cast<size_t>(line - 2));
    for (size_t at = 0; at < listed.size(); ++at)
      ASSERT_EQ(listed[at]["line"], line - 1 - static_cast<int>(at)) << at;
  }
}

TEST(BoardDataTest, TextThatIsNotUtf8IsShownReplacedNotRefused) {
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(event::EventFile(disk, kIni, "./"), std::nullopt, {}, Maker(), err);
  data.Add({Entry(2, Read("1\xE9", 3125))});
  EXPECT_NE(data.Render()->readsJson.Text().find("\"startNumber\":\"1\xEF\xBF\xBD\""),
            std::string::npos)
      << data.Render()->readsJson.Text();
}

// The sample event, both stations' reads as a source would deliver them.
class SampleBoardTest : public ::testing::Test {
 protected:
  disk::DiskFileSystem disk_;
  std::ostringstream err_;
  BoardData data_{event::EventFile(disk_, kExamples + "vintok.ini", kExamples),
                  event::LoadStartList(disk_, kExamples + "start-list.csv", 0),
                  event::LoadClassRules(disk_, kExamples + "classes.ini"),
                  Maker(event::EventName(disk_, kExamples + "vintok.ini")), err_};
  void SetUp() override {
    data_.Add(ReadsOf(kExamples + "station1.reads.csv"));
    data_.Add(ReadsOf(kExamples + "station2.reads.csv"));
  }
};

TEST_F(SampleBoardTest, ReadsCarryTheNameAndClassTheStartListGives) {
  std::vector<std::string> shown;
  std::vector<std::string> unlisted;
  for (const auto& read : nlohmann::json::parse(data_.Render()->readsJson.Text())) {
    shown.push_back(read["startNumber"].get<std::string>() + "|" + read["name"].get<std::string>() +
                    "|" + read["class"].get<std::string>());
    if (read.contains("notInStartList"))
      unlisted.push_back(read["startNumber"].get<std::string>() + "|" +
                         read["notInStartList"].dump());
  }
  ASSERT_EQ(shown.size(), 14u);
  // Newest first: the last reads of the second station; 99 is not in the list.
  EXPECT_EQ(
      std::vector<std::string>(shown.begin(), shown.begin() + 4),
      (std::vector<std::string>{"99||", "22|Leo Kay|M60", "21|Rob Jay|M60", "13|Mia Hale|W21"}));
  // It is never ranked, so the read says so rather than showing a blank row.
  EXPECT_EQ(unlisted, std::vector<std::string>{"99|true"});
  EXPECT_EQ(err_.str(), "");
}

// What the page does with a change (board.js, applyChange).
nlohmann::json Applied(nlohmann::json board, const std::string& event) {
  const std::string head = "event: change\ndata: ";
  EXPECT_TRUE(event.starts_with(head) && event.ends_with("\n\n")) << event;
  const auto change =
      nlohmann::json::parse(event.substr(head.size(), event.size() - head.size() - 2));
  EXPECT_EQ(change["from"], board["version"]);
  for (const auto& [key, value] : change.items()) {
    if (key == "reads") {
      nlohmann::json reads = value;
      reads.insert(reads.end(), board["reads"].begin(), board["reads"].end());
      board["reads"] = reads;
    } else if (key == "ranking") {
      for (nlohmann::json result : value) {
        auto& classes = board["ranking"];
        auto at = std::find_if(classes.begin(), classes.end(),
                               [&](const auto& c) { return c["class"] == result["class"]; });
        const auto& had = at->at("rows");
        const int kept = result.value("keepRows", 0);
        const int last = result.value("keepLast", 0);
        nlohmann::json rows(had.begin(), had.begin() + kept);
        rows.insert(rows.end(), result["rows"].begin(), result["rows"].end());
        for (int i = 0; i < last; ++i) {
          rows.push_back(had[had.size() - static_cast<size_t>(last - i)]);
          rows.back()["position"] = result["positions"][static_cast<size_t>(i)];
        }
        result["rows"] = rows;
        result.erase("keepRows");
        result.erase("keepLast");
        result.erase("positions");
        *at = result;
      }
    } else if (key != "from") {
      if (value.is_null())
        board.erase(key);
      else
        board[key] = value;
    }
  }
  return board;
}

// A read that lands above others moves them down a place and changes
// nothing else of them: the change carries its own row and their new
// places, not their rows again; unless it leads, and every time behind
// changes.
TEST(BoardChangeTest, TheRowsBelowANewReadGoAsTheirNewPlacesOnly) {
  testing::TempDir dir;
  testing::WriteBytes(dir.File("start.csv"),
                      "No;Family;Given;Club;Class\n1;A;A;N;M21\n"
                      "2;B;B;N;M21\n3;C;C;N;M21\n4;D;D;N;M21\n"
                      "5;E;E;N;M21\n6;F;F;N;M21\n");
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(event::EventFile(disk, kIni, "./"),
                 event::LoadStartList(disk, dir.File("start.csv"), 0), {}, Maker(), err);
  data.Add({Entry(2, Read("1", 3000)), Entry(3, Read("2", 3100)), Entry(4, Read("3", 3200))});
  nlohmann::json board = nlohmann::json::parse(data.Render()->boardJson.Text());
  struct Step {
    const char* startNumber;
    int32_t runTime;
    const char* sent;  // the class in the change: kept rows, the rows sent, positions
  };
  const Step steps[] = {
      {"4", 3050, "keepRows 1 rows 4 keepLast 2 positions 3 4"},
      {"5", 3150, "keepRows 3 rows 5 keepLast 1 positions 5"},
      {"6", 2900, "keepRows - rows 6 1 4 2 5 3 keepLast - positions"},
  };
  int line = 5;
  for (const Step& step : steps) {
    data.Add({Entry(line++, Read(step.startNumber, step.runTime))});
    const auto snapshot = data.Render();
    ASSERT_TRUE(snapshot->changeEvent);
    const auto change = nlohmann::json::parse(snapshot->changeEvent->substr(20));
    ASSERT_EQ(change["ranking"].size(), 1u);
    const nlohmann::json& sent = change["ranking"][0];
    std::string text = "keepRows " + (sent.contains("keepRows") ? sent["keepRows"].dump() : "-");
    text += " rows";
    for (const auto& row : sent["rows"]) text += " " + row["startNumber"].get<std::string>();
    text += " keepLast " + (sent.contains("keepLast") ? sent["keepLast"].dump() : "-");
    text += " positions";
    for (const auto& position : sent.value("positions", nlohmann::json::array()))
      text += " " + position.get<std::string>();
    EXPECT_EQ(text, step.sent);
    const nlohmann::json next = nlohmann::json::parse(snapshot->boardJson.Text());
    EXPECT_EQ(Applied(board, *snapshot->changeEvent), next);
    board = next;
  }
  EXPECT_EQ(err.str(), "");
}

// Read by read, conflicts and notes coming and going: each change makes of
// the board before it exactly the board after it, and carries only the
// classes, and within them the rows, that changed.
TEST(SampleBoardChangeTest, EachChangeMakesTheNextBoardOfTheOneBefore) {
  disk::DiskFileSystem disk;
  std::ostringstream err;
  BoardData data(event::EventFile(disk, kExamples + "vintok.ini", kExamples),
                 event::LoadStartList(disk, kExamples + "start-list.csv", 0),
                 event::LoadClassRules(disk, kExamples + "classes.ini"), Maker(), err);
  nlohmann::json board = nlohmann::json::parse(data.Render()->boardJson.Text());
  std::vector<SourcedRead> reads = ReadsOf(kExamples + "station1.reads.csv");
  for (SourcedRead& read : ReadsOf(kExamples + "station2.reads.csv"))
    reads.push_back(std::move(read));
  // Tom Alder's fob typed as Eva Gale's start number: a decision to make.
  SourcedRead typo = reads.front();
  typo.entry.read.startNumText = "12";
  reads.push_back(typo);
  size_t classesSent = 0, rowsSent = 0, rowsShown = 0;
  for (size_t step = 0; step < reads.size() + 2; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (step < reads.size())
      data.Add({reads[step]});
    else
      data.SetConflicts(step == reads.size()
                            ? std::vector<ReadConflict>{{"12", {"a", "b"}, "12 at a and b"}}
                            : std::vector<ReadConflict>{});
    const auto snapshot = data.Render();
    ASSERT_TRUE(snapshot->changeEvent);
    const nlohmann::json next = nlohmann::json::parse(snapshot->boardJson.Text());
    EXPECT_EQ(Applied(board, *snapshot->changeEvent), next);
    const auto change = nlohmann::json::parse(snapshot->changeEvent->substr(20));
    for (const auto& result : change.value("ranking", nlohmann::json::array())) {
      ++classesSent;
      rowsSent += result["rows"].size();
    }
    for (const auto& result : next["ranking"]) rowsShown += result["rows"].size();
    board = next;
  }
  EXPECT_EQ(board["conflicts"], nullptr);
  // A read changes its own class only, and there the rows from its own on.
  EXPECT_LE(classesSent, reads.size());
  EXPECT_LT(rowsSent * 2, rowsShown);
}

TEST_F(SampleBoardTest, RanksEveryClassAsTheResultsToolDoes) {
  const auto snapshot = data_.Render();
  std::vector<std::string> lines;
  for (const auto& result : nlohmann::json::parse(snapshot->rankingJson.Text())) {
    lines.push_back(result["class"].get<std::string>() + ": " + result["foxes"].dump() + " " +
                    result["timeLimit"].get<std::string>());
    for (const auto& row : result["rows"])
      lines.push_back(row["position"].get<std::string>() + "|" +
                      row["startNumber"].get<std::string>() + "|" + row["name"].get<std::string>() +
                      "|" + row["club"].get<std::string>() + "|" +
                      std::to_string(row["foxes"].get<int>()) + "|" +
                      row["runTime"].get<std::string>() + "|" + row["status"].get<std::string>());
  }
  // tests/data/iof/expected/sample_ranking.txt, the results tool's ranking.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "M21: [1,2,3,4,5] 2:00:00",
                       "1|1|Tom Alder|Radio Club North|5|1:32:10|OK",
                       "1|2|Max Birch|Fox Hunters|5|1:32:10|OK",
                       "3|3|Jan Cedar|Radio Club North|4|1:06:00|OK",
                       "|4|Ole Dunn|Fox Hunters|5|2:00:30|OverTime",
                       "|5|Ivo Elm|ARDF Team South|5||MissingPunch",
                       "W21: [1,2,3,5] 2:00:00",
                       "1|11|Ana Fir|ARDF Team South|4|1:40:00|OK",
                       "2|12|Eva Gale|Radio Club North|3|1:08:00|OK",
                       "3|13|Mia Hale|Fox Hunters|2|1:26:00|OK",
                       "|14|Zoe Iris|ARDF Team South|2||DidNotFinish",
                       "M60: [1,3,5] 1:40:00",
                       "1|21|Rob Jay|Radio Club North|3|1:30:00|OK",
                       "|22|Leo Kay|Fox Hunters|3|1:43:00|OverTime",
                   }));
}

TEST_F(SampleBoardTest, AFobReadForAnotherStartNumberIsShownAsAConflictToDecide) {
  // Tom Alder's fob read again, and typed as Eva Gale's start number.
  SourcedRead typo = ReadsOf(kExamples + "station1.reads.csv").front();
  typo.entry.read.startNumText = "12";
  typo.entry.read.pcTime = "2012-06-19 12:30:00";
  data_.Add({typo});
  const auto board = nlohmann::json::parse(data_.Render()->boardJson.Text());
  const auto& w21 = board["ranking"][1]["rows"];
  ASSERT_EQ(w21.size(), 4u);
  EXPECT_EQ(w21[2]["startNumber"], "12");
  EXPECT_EQ(w21[2]["position"], "");
  EXPECT_EQ(w21[2]["status"], "Conflict");
  EXPECT_EQ(w21[1]["startNumber"], "13");
  EXPECT_EQ(w21[1]["position"], "2");
  ASSERT_EQ(board["notes"].size(), 2u);
  EXPECT_EQ(board["notes"][0]["heading"], "Results that need a decision");
  EXPECT_EQ(board["notes"][0]["lines"].get<std::vector<std::string>>(),
            (std::vector<std::string>{
                "Start number 12 (Eva Gale, W21) was read with different fobs; the result is "
                "held until a correction names the read that counts:",
                "  fob 112 (0C5A3E1100000112), read 2012-06-19 11:20:30 (station1.reads.csv line "
                "8)",
                "  fob 101 (0C5A3E1100000101), read 2012-06-19 12:30:00 (station1.reads.csv line "
                "2)"}));
  EXPECT_EQ(board["notes"][1]["heading"], "Reads that do not count");
}

TEST(BoardDataTest, CorrectionsShowInTheRankingAndItsNotes) {
  disk::DiskFileSystem disk;
  std::ostringstream err;
  const ranking::StartList list = event::LoadStartList(disk, kExamples + "start-list.csv", 0);
  BoardData data(event::EventFile(disk, kExamples + "vintok.ini", kExamples), list,
                 event::LoadClassRules(disk, kExamples + "classes.ini"), Maker(), err,
                 ranking::ReadCorrections("2 Disqualified Crossed the out-of-bounds area\r\n"
                                          "23 DidNotStart\r\n",
                                          "corrections.txt", list));
  data.Add(ReadsOf(kExamples + "station1.reads.csv"));
  const auto board = nlohmann::json::parse(data.Render()->boardJson.Text());
  const auto& m21 = board["ranking"][0]["rows"];
  EXPECT_EQ(m21[1]["startNumber"], "3");
  EXPECT_EQ(m21[1]["position"], "2");
  EXPECT_EQ(m21.back()["startNumber"], "2");
  EXPECT_EQ(m21.back()["status"], "Disqualified");
  EXPECT_EQ(board["ranking"][2]["rows"].back()["status"], "DidNotStart");
  ASSERT_EQ(board["notes"][0]["heading"], "Corrections");
  EXPECT_EQ(board["notes"][0]["lines"].get<std::vector<std::string>>(),
            (std::vector<std::string>{
                "Start number 2 (Max Birch, M21): disqualified: Crossed the out-of-bounds area "
                "(corrections.txt line 1)",
                "Start number 23 (Jon Lee, M60): did not start (corrections.txt line 2)"}));
}

TEST(PrintPageTest, TextsFromTheFilesAreEscaped) {
  ranking::PrintedResults printed;
  printed.title = "Cup <2012> & \"final\"";
  printed.classes.push_back({"M<21>", {{"1", "7", "<script>x</script>", "A&B", "3", "", ""}}});
  const std::string page = PrintPage(printed);
  EXPECT_NE(page.find("<title>Cup &lt;2012&gt; &amp; &quot;final&quot;</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<h2>M&lt;21&gt;</h2>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"name\">&lt;script&gt;x&lt;/script&gt;</td><td "
                      "class=\"club\">A&amp;B</td>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(SampleBoardTest, TheResultListIsTheResultsToolsOwnAndValid) {
  const auto snapshot = data_.Render();
  ASSERT_EQ(snapshot->resultListStatus, 200u) << snapshot->resultList.Text();
  EXPECT_EQ(iof::IofSchema().Faults(snapshot->resultList.Text()), std::vector<std::string>{});

  // vintok-results on the same files at the same moment.
  testing::TempDir dir;
  std::ostringstream out, err;
  testing::FixedClock clock = kClock;
  results::RunResultsTool(
      {"--ini", kExamples + "vintok.ini", "--start-list", kExamples + "start-list.csv", "--classes",
       kExamples + "classes.ini", "--xml", dir.File("results.xml"),
       kExamples + "station1.reads.csv", kExamples + "station2.reads.csv"},
      out, err, disk_, clock);
  std::string expected = testing::ReadBytes(dir.File("results.xml"));
  ASSERT_EQ(expected, testing::ReadBytes(kExpected + "sample_result_list.xml"));
  // Only the program that made it is named otherwise.
  const std::string creator = "creator=\"vintok-results 1.01\"";
  expected.replace(expected.find(creator), creator.size(), "creator=\"vintok-board 1.01\"");
  EXPECT_EQ(snapshot->resultList.Text(), expected);
}

// The ResultList is dated by the clock the board is given, at the event's
// offset from UTC, past midnight there too.
TEST(BoardDataTest, TheResultListIsDatedByTheBoardsClock) {
  testing::TempDir dir;
  testing::WriteBytes(dir.File("vintok.ini"),
                      "[Event]\nName=E\nDay=19\nMonth=6\nYear=2012\nOpenHour=9\nCloseHour=16\n"
                      "UTCoffset=2\n[FoxNumber]\nBox1=1\nBox2=2\nBox3=3\n[SiNumber]\nBox1=0\n");
  testing::WriteBytes(dir.File("start.csv"), "No;Family;Given;Club;Class\n12;Alder;Tom;N;M21\n");
  const std::pair<clock::UtcTimeOfDay, const char*> cases[] = {
      {{10, 30, 0}, "createTime=\"2012-06-19T12:30:00+02:00\""},
      {{22, 15, 5}, "createTime=\"2012-06-20T00:15:05+02:00\""},
  };
  for (const auto& [utc, createTime] : cases) {
    const testing::FixedClock clock(utc);
    std::ostringstream err;
    disk::DiskFileSystem disk;
    BoardData data(event::EventFile(disk, dir.File("vintok.ini"), dir.Dir()),
                   event::LoadStartList(disk, dir.File("start.csv"), 0), {},
                   {"E", "vintok-board 1.01", clock}, err);
    data.Add({Entry(2, Read("12", 3125))});
    const auto snapshot = data.Render();
    ASSERT_EQ(snapshot->resultListStatus, 200u) << snapshot->resultList.Text();
    EXPECT_NE(snapshot->resultList.Text().find(createTime), std::string::npos)
        << snapshot->resultList.Text();
  }
}

TEST(BoardDataTest, AResultListTheSchemaRefusesIsNotGivenOutButTheRankingIs) {
  testing::TempDir dir;
  // An offset that no clock has: every time in the document breaks the schema.
  testing::WriteBytes(dir.File("vintok.ini"),
                      "[Event]\nName=E\nDay=19\nMonth=6\nYear=2012\nOpenHour=9\nCloseHour=16\n"
                      "UTCoffset=20\n[FoxNumber]\nBox1=1\nBox2=2\nBox3=3\n[SiNumber]\nBox1=0\n");
  testing::WriteBytes(dir.File("start.csv"), "No;Family;Given;Club;Class\n12;Alder;Tom;N;M21\n");
  std::ostringstream err;
  disk::DiskFileSystem disk;
  BoardData data(event::EventFile(disk, dir.File("vintok.ini"), dir.Dir()),
                 event::LoadStartList(disk, dir.File("start.csv"), 0), {}, Maker(), err);
  data.Add({Entry(2, Read("12", 3125))});
  auto snapshot = data.Render();
  EXPECT_EQ(snapshot->resultListStatus, 500u);
  EXPECT_TRUE(snapshot->resultList.Text().starts_with(
      "Not served: the ResultList breaks the IOF schema (IOF.xsd 3.0):\n  line "))
      << snapshot->resultList.Text();
  EXPECT_NE(snapshot->rankingJson.Text().find("\"name\":\"Tom Alder\""), std::string::npos);
  data.Add({Entry(3, Read("12", 3000))});
  data.Render();
  // Named on standard error once, not at every change.
  EXPECT_TRUE(
      err.str().starts_with("vintok-board: /results.xml not served: the ResultList "
                            "breaks the IOF schema (IOF.xsd 3.0):\n  line "))
      << err.str();
  EXPECT_EQ(err.str().find("vintok-board", 1), std::string::npos);
}

// A clock whose time of day a test moves on.
class MovingClock final : public testing::FixedClock {
 public:
  int64_t utc = kUtcDay;
  int64_t UtcSeconds() const override { return utc; }
};

class StillOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Open from 9:00 at UTC+2, the event file's time limit of 120 minutes.
    testing::WriteBytes(dir_.File("vintok.ini"),
                        "[Event]\nName=E\nDay=19\nMonth=6\nYear=2012\nOpenHour=9\nCloseHour=16\n"
                        "UTCoffset=2\n[FoxNumber]\nBox1=1\nBox2=2\nBox3=3\n"
                        "[SiNumber]\nBox1=0\nBox2=0\nBox3=0\n");
    testing::WriteBytes(dir_.File("start.csv"),
                        "No;Family;Given;Club;Class;Start time\n12;Alder;Tom;N;M21;\n"
                        "13;Birch;Max;S;M21;\n14;Cedar;Jan;S;W21;9:30\n");
  }
  // Each class: "M21 finished 1: [the still-out list]".
  std::vector<std::string> Classes(BoardData& data) {
    std::vector<std::string> lines;
    for (const auto& result : nlohmann::json::parse(data.Render()->rankingJson.Text()))
      lines.push_back(result["class"].get<std::string>() + " finished " +
                      result["finished"].dump() + ": " + result["out"].dump());
    return lines;
  }
  testing::TempDir dir_;
  disk::DiskFileSystem disk_;
  std::ostringstream err_;
  MovingClock clock_;
};

// Who has started and has no read, with the moment of the time limit on the
// board's clock; the board changes by itself when someone starts or runs
// over the limit, and a read takes them off. Without a start time in the
// start list a competitor starts at the event's opening.
TEST_F(StillOutTest, WhoHasStartedWithoutAReadIsOutUntilTheirRead) {
  BoardData data(event::EventFile(disk_, dir_.File("vintok.ini"), dir_.Dir()),
                 event::LoadStartList(disk_, dir_.File("start.csv"), 0), {},
                 {"E", "vintok-board 1.01", clock_}, err_);
  data.Add({Entry(2, Read("12", 3125))});
  const int64_t opens = testing::FixedClock::kUtcDay + 7 * 3600;  // 9:00 at the event
  const auto out = [](const std::string& who, int64_t deadline, bool overdue) {
    return R"({"club":"S","deadline":)" + std::to_string(deadline) + who.substr(0, who.find('|')) +
           R"(,"overdue":)" + (overdue ? "true" : "false") + who.substr(who.find('|') + 1);
  };
  const std::string birch = R"(,"name":"Max Birch"|,"start":"9:00:00","startNumber":"13"})";
  const std::string cedar = R"(,"name":"Jan Cedar"|,"start":"9:30:00","startNumber":"14"})";
  clock_.utc = opens - 1;
  EXPECT_EQ(Classes(data), (std::vector<std::string>{"M21 finished 1: []", "W21 finished 0: []"}));
  EXPECT_FALSE(data.Tick());

  clock_.utc = opens;
  EXPECT_TRUE(data.Tick());
  EXPECT_FALSE(data.Tick());
  EXPECT_EQ(Classes(data),
            (std::vector<std::string>{"M21 finished 1: [" + out(birch, opens + 7200, false) + "]",
                                      "W21 finished 0: []"}));
  clock_.utc = opens + 1799;
  EXPECT_FALSE(data.Tick());
  clock_.utc = opens + 1800;  // Jan Cedar's start time
  EXPECT_TRUE(data.Tick());
  const std::string cedarOut = out(cedar, opens + 1800 + 7200, false);
  EXPECT_EQ(Classes(data),
            (std::vector<std::string>{"M21 finished 1: [" + out(birch, opens + 7200, false) + "]",
                                      "W21 finished 0: [" + cedarOut + "]"}));

  clock_.utc = opens + 7200;
  EXPECT_TRUE(data.Tick());
  EXPECT_EQ(Classes(data),
            (std::vector<std::string>{"M21 finished 1: [" + out(birch, opens + 7200, true) + "]",
                                      "W21 finished 0: [" + cedarOut + "]"}));

  data.Add({Entry(3, Read("13", 7300))});
  EXPECT_EQ(Classes(data),
            (std::vector<std::string>{"M21 finished 2: []", "W21 finished 0: [" + cedarOut + "]"}));
}

// Each result with its foxes in the order found, the time from the start to
// each, and the time behind the first of those with as many foxes.
TEST_F(StillOutTest, ResultsCarryTheirSplitsAndTheTimeBehindTheFirstWithAsManyFoxes) {
  BoardData data(event::EventFile(disk_, dir_.File("vintok.ini"), dir_.Dir()),
                 event::LoadStartList(disk_, dir_.File("start.csv"), 0), {},
                 {"E", "vintok-board 1.01", clock_}, err_);
  readout::ArchivedRead three = Read("14", 4000);
  three.slots[3] = kStart + 300;
  data.Add({Entry(2, Read("12", 3125)), Entry(3, Read("13", 3300)), Entry(4, three)});
  std::vector<std::string> rows;
  for (const auto& result : nlohmann::json::parse(data.Render()->rankingJson.Text()))
    for (const auto& row : result["rows"])
      rows.push_back(row["startNumber"].get<std::string>() + " " +
                     row["behind"].get<std::string>() + " " + row["splits"].dump());
  EXPECT_EQ(
      rows,
      (std::vector<std::string>{
          R"(12  [{"fox":1,"kind":"found","time":"0:10:00"},)"
          R"({"fox":2,"kind":"found","time":"0:20:00"},{"fox":3,"kind":"missing","time":""}])",
          R"(13 +0:02:55 [{"fox":1,"kind":"found","time":"0:10:00"},)"
          R"({"fox":2,"kind":"found","time":"0:20:00"},{"fox":3,"kind":"missing","time":""}])",
          R"(14  [{"fox":3,"kind":"found","time":"0:05:00"},)"
          R"({"fox":1,"kind":"found","time":"0:10:00"},{"fox":2,"kind":"found","time":"0:20:00"}])",
      }));
}

}  // namespace
}  // namespace vintok::board
