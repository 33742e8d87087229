// The ResultList document: its exact bytes for a small event, and every
// document checked against the IOF's schema with libxml2; the schema check
// names the element and the schema's message for documents that break it.

#include "iof/result_list.h"

#include <gtest/gtest.h>

#include "iof/iof_schema.h"
#include "iof/iof_start_list.h"
#include "worked_example.h"

namespace vintok::iof {
namespace {

using ranking::ClassRules;
using ranking::Competitor;
using ranking::EvaluatedRead;
using ranking::RankEvent;
using ranking::Ranking;
using ranking::ReadClassRules;
using ranking::ReadCorrections;
using ranking::ReadCsvStartList;
using ranking::StartList;
using ranking::StartListError;
using testing::At;

const IofSchema& Schema() {
  static const IofSchema schema;
  return schema;
}

// Start slot 0, finish slot 31, foxes 1..3 in slots 1..3 and fox 4 in slot
// 4, window 09:00 to 16:00, UTC offset +2 hours.
config::EventConfig Event() {
  config::EventConfig event = testing::WorkedConfig();
  event.FoxNumbers[4] = 4;
  event.UtcOffset = 2;
  return event;
}

EvaluatedRead Read(int startNumber, std::map<int, int32_t> punches) {
  auto slots = testing::EmptyFob();
  for (const auto& [slot, time] : punches) slots[static_cast<size_t>(slot)] = time - 2 * 3600;
  EvaluatedRead read;
  read.startNumberText = std::to_string(startNumber);
  read.fobNumberText = std::to_string(startNumber);
  read.controlCard = "0C5A3E1100000" + std::to_string(100 + startNumber);
  read.readTime = "2012-06-19 12:00:00";
  read.origin = "ibutton.reads.csv line " + std::to_string(startNumber + 1);
  read.evaluation = readout::EvaluatePunches(slots, Event(), {}, Edition::Current);
  return read;
}

Ranking SmallEvent() {
  const StartList list = ReadCsvStartList(
      "No;Family;Given;Club;Class;Country\n"
      "1;M\xC3\xBCller;J\xC3\xB6rg;Radio & Co <K\xC3\xB6ln>;M21;GER\n"
      "2;Baker;;;M21;\n"
      "3;Cole;Cid;North;M21;\n"
      "4;Dunn;Dan;East;W21;\n",
      "start.csv");
  const ClassRules rules = ReadClassRules("[M21]\nFoxes=1,2,3\nTimeLimit=60\n", "classes.ini");
  const std::vector<EvaluatedRead> reads = {
      // Foxes 2, 4 (outside M21) and 1; fox 3 missed.
      Read(1, {{0, At(10, 0, 0)},
               {2, At(10, 10, 0)},
               {4, At(10, 15, 0)},
               {1, At(10, 20, 5)},
               {31, At(10, 45, 30)}}),
      Read(2, {{0, At(10, 0, 0)}, {1, At(10, 30, 0)}, {31, At(11, 0, 1)}}),  // a second over
      Read(3, {{0, At(10, 5, 0)}, {3, At(10, 30, 0)}}),                      // no finish
  };
  return RankEvent(reads, list, rules, Event());
}

ResultListInfo Info(bool complete) {
  ResultListInfo info;
  info.eventName = "ARDF Sample Event";
  info.eventYear = 2012, info.eventMonth = 6, info.eventDay = 19;
  info.utcOffsetHours = 2;
  info.openHour = 9;
  info.createdUtc = At(12, 30, 0) - 2 * 3600;
  info.complete = complete;
  info.creator = "vintok-results 1.01";
  return info;
}

TEST(ResultListTest, SnapshotHasTheRankedReadsOnly) {
  const std::string document = ResultListDocument(SmallEvent(), Info(false));
  EXPECT_EQ(Schema().Faults(document), std::vector<std::string>{});
  EXPECT_EQ(document, testing::ReadBytes(std::string(VINTOK_TEST_DATA_DIR) +
                                         "/iof/expected/result_list_snapshot.xml"));
}

TEST(ResultListTest, CompleteListsCompetitorsWithoutReadAsNotStarted) {
  const std::string document = ResultListDocument(SmallEvent(), Info(true));
  EXPECT_EQ(Schema().Faults(document), std::vector<std::string>{});
  EXPECT_NE(document.find("status=\"Complete\""), std::string::npos);
  EXPECT_NE(document.find("  <ClassResult>\n"
                          "    <Class>\n"
                          "      <Name>W21</Name>\n"
                          "    </Class>\n"
                          "    <PersonResult>\n"
                          "      <Person>\n"
                          "        <Name>\n"
                          "          <Family>Dunn</Family>\n"
                          "          <Given>Dan</Given>\n"
                          "        </Name>\n"
                          "      </Person>\n"
                          "      <Organisation>\n"
                          "        <Name>East</Name>\n"
                          "      </Organisation>\n"
                          "      <Result>\n"
                          "        <BibNumber>4</BibNumber>\n"
                          "        <Status>DidNotStart</Status>\n"
                          "      </Result>\n"
                          "    </PersonResult>\n"
                          "  </ClassResult>\n"),
            std::string::npos)
      << document;
}

// An IOF start time carries its offset from UTC: the board counts down on
// the event's clock, so a time given in another offset is moved to it, and
// one that lands on another day there is refused.
TEST(IofStartListTest, StartTimesAreMovedToTheEventsClock) {
  const auto list = [](const std::string& startTime) {
    return "<StartList xmlns=\"http://www.orienteering.org/datastandard/3.0\">\n"
           "<ClassStart><Class><Name>M21</Name></Class>\n"
           "<PersonStart><Person><Name><Family>F1</Family></Name></Person>"
           "<Start><BibNumber>1</BibNumber>" +
           startTime + "</Start></PersonStart>\n</ClassStart></StartList>\n";
  };
  struct Case {
    const char* startTime;
    int eventUtcOffset;              // hours
    std::optional<int> secondOfDay;  // on the event's clock
    const char* refusal = "";
  };
  const Case cases[] = {
      {"", 2, std::nullopt},
      {"<StartTime>2012-06-19T10:02:00+02:00</StartTime>", 2, 10 * 3600 + 120},
      {"<StartTime>2012-06-19T08:02:00Z</StartTime>", 2, 10 * 3600 + 120},
      {"<StartTime>2012-06-19T08:02:00+00:00</StartTime>", 2, 10 * 3600 + 120},
      {"<StartTime>2012-06-19T09:30:15Z</StartTime>", 0, 9 * 3600 + 1815},
      {"<StartTime>2012-06-19T10:00:00+01:00</StartTime>", 2, 11 * 3600},
      {"<StartTime>2012-06-19T04:00:00-05:30</StartTime>", 1, 10 * 3600 + 1800},
      {"<StartTime>2012-06-19T10:02:00.250+02:00</StartTime>", 2, 10 * 3600 + 120},
      {"<StartTime>\n  2012-06-19T10:02:00+02:00\n</StartTime>", 2, 10 * 3600 + 120},
      // Without an offset the time is the event's own.
      {"<StartTime>2012-06-19T10:02:00</StartTime>", -3, 10 * 3600 + 120},
      {"<StartTime>2012-06-19T23:59:59-01:00</StartTime>", -1, 23 * 3600 + 3599},
      {"<StartTime>2012-06-19T23:30:00Z</StartTime>", 2, std::nullopt,
       "start.xml: line 3: StartTime \"2012-06-19T23:30:00Z\" is on another day at the event "
       "(UTC+2)"},
      {"<StartTime>2012-06-19T00:30:00+01:00</StartTime>", 0, std::nullopt,
       "start.xml: line 3: StartTime \"2012-06-19T00:30:00+01:00\" is on another day at the "
       "event (UTC)"},
      {"<StartTime>2012-06-19T10:00:00+03:00</StartTime>", -11, std::nullopt,
       "start.xml: line 3: StartTime \"2012-06-19T10:00:00+03:00\" is on another day at the "
       "event (UTC-11)"},
      {"<StartTime>10:02</StartTime>", 2, std::nullopt,
       "start.xml: line 3: StartTime \"10:02\" is not a date and time"},
      {"<StartTime>2012-06-19T10:02+02:00</StartTime>", 2, std::nullopt,
       "start.xml: line 3: StartTime \"2012-06-19T10:02+02:00\" is not a date and time"},
      {"<StartTime>2012-06-19T10:02:00+2</StartTime>", 2, std::nullopt,
       "start.xml: line 3: StartTime \"2012-06-19T10:02:00+2\" is not a date and time"},
      {"<StartTime>2012-06-19T10:02:00+15:00</StartTime>", 2, std::nullopt,
       "start.xml: line 3: StartTime \"2012-06-19T10:02:00+15:00\" is not a date and time"},
      {"<StartTime>2012-06-19T10:02:00 CEST</StartTime>", 2, std::nullopt,
       "start.xml: line 3: StartTime \"2012-06-19T10:02:00 CEST\" is not a date and time"},
  };
  for (const Case& c : cases) {
    try {
      const StartList read = ReadIofStartList(list(c.startTime), "start.xml", c.eventUtcOffset);
      EXPECT_EQ(c.refusal, std::string()) << c.startTime;
      EXPECT_EQ(read.Competitors().at(0).startSecondOfDay, c.secondOfDay) << c.startTime;
    } catch (const StartListError& error) {
      EXPECT_EQ(error.what(), std::string(c.refusal)) << c.startTime;
    }
  }
}

// A results service matches competitors by their ids, not by name.
TEST(ResultListTest, TheStartListsIdsSexAndClubGoIntoTheResultList) {
  const StartList list = ReadIofStartList(
      "<StartList xmlns=\"http://www.orienteering.org/datastandard/3.0\">\n"
      "<ClassStart><Class><Name>M21</Name></Class>\n"
      "<PersonStart><Person sex=\"F\"><Id type=\"CZE\">CZE1234</Id><Id>77</Id>"
      "<Name><Family>Able</Family><Given>Ann</Given></Name>"
      "<Nationality code=\"CZE\">Czechia</Nationality></Person>\n"
      "<Organisation><Id type=\"CZE\">RCN</Id><Name>Radio Club North</Name>"
      "<ShortName>RC North</ShortName><Country code=\"CZE\">Czechia</Country></Organisation>\n"
      "<Start><BibNumber>1</BibNumber><ControlCard>0C5A3E1100000101</ControlCard></Start>"
      "</PersonStart>\n"
      "<PersonStart><Person><Name><Family>Baker</Family><Given>Bob</Given></Name></Person>\n"
      "<Start><BibNumber>2</BibNumber><ControlCard>0C5A3E1100000102</ControlCard></Start>"
      "</PersonStart>\n"
      "</ClassStart></StartList>\n",
      "start.xml", 0);
  const std::vector<EvaluatedRead> reads = {
      Read(1, {{0, At(10, 0, 0)}, {2, At(10, 10, 0)}, {1, At(10, 20, 5)}, {31, At(10, 45, 30)}})};
  const Ranking ranking = RankEvent(reads, list, {}, Event());
  const std::string document = ResultListDocument(ranking, Info(true));
  EXPECT_EQ(Schema().Faults(document), std::vector<std::string>{});
  EXPECT_NE(document.find("    <Name>ARDF Sample Event</Name>\n"
                          "    <StartTime>\n"
                          "      <Date>2012-06-19</Date>\n"
                          "      <Time>09:00:00+02:00</Time>\n"
                          "    </StartTime>\n"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("      <Person sex=\"F\">\n"
                          "        <Id type=\"CZE\">CZE1234</Id>\n"
                          "        <Id>77</Id>\n"
                          "        <Name>\n"
                          "          <Family>Able</Family>\n"
                          "          <Given>Ann</Given>\n"
                          "        </Name>\n"
                          "        <Nationality code=\"CZE\"/>\n"
                          "      </Person>\n"
                          "      <Organisation>\n"
                          "        <Id type=\"CZE\">RCN</Id>\n"
                          "        <Name>Radio Club North</Name>\n"
                          "        <ShortName>RC North</ShortName>\n"
                          "        <Country code=\"CZE\">Czechia</Country>\n"
                          "      </Organisation>\n"
                          "      <Result>\n"
                          "        <BibNumber>1</BibNumber>\n"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("        <Status>OK</Status>\n"
                          "        <Score type=\"Foxes\">2</Score>\n"),
            std::string::npos);
  EXPECT_NE(document.find("        <ControlCard punchingSystem=\"KESTRIX\">0C5A3E1100000101"
                          "</ControlCard>\n"),
            std::string::npos);
  // Disqualified by the organiser: the ids and the score stay, and it validates.
  const std::string disqualified = ResultListDocument(
      RankEvent(reads, list, {}, Event(),
                ReadCorrections("1 Disqualified Crossed the out-of-bounds area\n", "c.txt", list)),
      Info(true));
  EXPECT_EQ(Schema().Faults(disqualified), std::vector<std::string>{});
  EXPECT_NE(disqualified.find("        <Id type=\"CZE\">CZE1234</Id>\n"), std::string::npos);
  EXPECT_NE(disqualified.find("        <Status>Disqualified</Status>\n"
                              "        <Score type=\"Foxes\">2</Score>\n"),
            std::string::npos)
      << disqualified;
  // Baker did not start: his card from the start list.
  EXPECT_NE(document.find("        <BibNumber>2</BibNumber>\n"
                          "        <Status>DidNotStart</Status>\n"
                          "        <ControlCard punchingSystem=\"KESTRIX\">0C5A3E1100000102"
                          "</ControlCard>\n"),
            std::string::npos);
}

TEST(ResultListTest, DateTimesCarryTheEventsOffset) {
  EXPECT_EQ(IofDateTime(At(10, 0, 0), 2), "2012-06-19T10:00:00+02:00");
  EXPECT_EQ(IofDateTime(At(0, 0, 0), -5), "2012-06-19T00:00:00-05:00");
  EXPECT_EQ(IofDateTime(-1, 0), "1969-12-31T23:59:59+00:00");
}

TEST(IofSchemaTest, NamesTheElementAndTheSchemasMessage) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ResultList xmlns=\"http://www.orienteering.org/datastandard/3.0\" iofVersion=\"3.0\">\n";
  const std::pair<std::string, std::string> cases[] = {
      {head + "<Event><Name>E</Name><StartTime><Date></Date></StartTime></Event>\n</ResultList>\n",
       "line 3: /ResultList/Event/StartTime/Date: Element 'Date': '' is not a valid value of the "
       "atomic type 'xs:date'."},
      {head + "<Event><Name>E</Name></Event>\n<ClassResult><Class><Name>M</Name></Class>"
              "<PersonResult><Person><Name><Family>F</Family><Given>G</Given></Name></Person>\n"
              "<Result><Status>OK</Status><Position>1</Position></Result></PersonResult>"
              "</ClassResult>\n</ResultList>\n",
       "line 5: /ResultList/ClassResult/PersonResult/Result/Position: Element 'Position': This "
       "element is not expected. Expected is one of ( Score, OverallResult, Course, SplitTime, "
       "ControlAnswer, Route, ControlCard, AssignedFee, ServiceRequest, Extensions )."},
      {head + "<Event><Name>E</Name>\n</ResultList>\n",
       "line 4: Opening and ending tag mismatch: Event line 3 and ResultList"},
  };
  for (const auto& [document, fault] : cases) {
    const std::vector<std::string> faults = Schema().Faults(document);
    ASSERT_FALSE(faults.empty()) << document;
    EXPECT_EQ(faults.front(), fault);
  }
}

}  // namespace
}  // namespace vintok::iof
