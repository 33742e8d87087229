// The ARDF ranking per class against tables worked out by hand: ties, over
// time, a class with fewer foxes and its own time limit, a fox outside the
// class, a missing start, a missing finish, a fox after the finish, re-reads,
// an unknown start number and one read found in two archives.

#include "ranking/ranking.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ranking/corrections.h"
#include "worked_example.h"

namespace vintok::ranking {
namespace {

using testing::At;
using testing::EmptyFob;

// Start slot 0, finish slot 31, foxes 1..5 in slots 1..5, window 09:00 to
// 16:00, time limit 120 minutes.
config::EventConfig FiveFoxEvent() {
  config::EventConfig event = testing::WorkedConfig();
  for (int fox = 1; fox <= 5; ++fox) event.FoxNumbers[static_cast<size_t>(fox)] = fox;
  event.EventDayStart = testing::kEventDay;  // a corrected finish time is on this day
  return event;
}

constexpr const char* kStartList =
    "Start;Family;Given;Club;Class\r\n"
    "1;Able;Ann;North;M21\r\n"
    "2;Baker;Bob;South;M21\r\n"
    "3;Cole;Cid;North;M21\r\n"
    "4;Dunn;Dan;East;M21\r\n"
    "5;Eames;Eve;West;M21\r\n"
    "6;Ford;Fay;North;M21\r\n"
    "7;Gray;Gus;South;M21\r\n"
    "8;Hart;Hugo;East;M21\r\n"
    "9;Iles;Ivo;West;M21\r\n"
    "11;Jones;Jo;North;W21\r\n"
    "12;Kent;Kim;South;W21\r\n"
    "13;Lowe;Liv;East;W21\r\n"
    "14;Moss;Mia;West;W21\r\n";

// W21 looks for three foxes within 90 minutes.
constexpr const char* kClassRules =
    "# fewer foxes for W21\n"
    "[W21]\n"
    "Foxes = 1, 2, 3\n"
    "TimeLimit = 90\n";

struct Run {
  int startNumber;
  const char* readTime;
  std::optional<int32_t> start;   // the start punch; none: empty slot
  std::map<int, int32_t> foxes;   // fox -> punch time
  std::optional<int32_t> finish;  // none: empty slot
  const char* origin = "a.reads.csv";
};

EvaluatedRead ReadOf(const Run& run, const config::EventConfig& event) {
  auto slots = EmptyFob();
  if (run.start) slots[0] = *run.start;
  for (const auto& [fox, time] : run.foxes) slots[static_cast<size_t>(fox)] = time;
  if (run.finish) slots[31] = *run.finish;
  EvaluatedRead read;
  read.startNumberText = std::to_string(run.startNumber);
  read.fobNumberText = std::to_string(run.startNumber + 100);
  read.controlCard = "0C5A3E11000000" + std::to_string(10 + run.startNumber);
  read.readTime = run.readTime;
  read.origin = run.origin;
  read.evaluation = readout::EvaluatePunches(slots, event, {}, Edition::Current);
  return read;
}

std::map<int, int32_t> Foxes(std::initializer_list<int> foxes, int32_t first) {
  std::map<int, int32_t> times;
  int32_t at = first;
  for (const int fox : foxes) times[fox] = at, at += 300;
  return times;
}

const int32_t kTen = At(10, 0, 0);

std::vector<Run> EventRuns() {
  const auto all = Foxes({1, 2, 3, 4, 5}, At(10, 10, 0));
  return {
      {1, "2012-06-19 11:01:00", kTen, all, At(11, 0, 0)},
      {2, "2012-06-19 11:02:00", kTen, all, At(11, 0, 0)},  // ties with 1
      {3, "2012-06-19 11:03:00", kTen, Foxes({1, 2, 3, 4}, At(10, 5, 0)), At(10, 30, 0)},
      {4, "2012-06-19 11:11:00", kTen, all, At(11, 10, 0)},
      {5, "2012-06-19 12:01:00", kTen, all, At(12, 0, 1)},          // a second over 2 hours
      {6, "2012-06-19 11:04:00", std::nullopt, all, At(11, 0, 0)},  // no start
      // Read without a finish first, then read again after punching it.
      {7, "2012-06-19 11:20:00", kTen, Foxes({1, 2, 3}, At(10, 10, 0)), std::nullopt},
      {8, "2012-06-19 11:30:00", kTen, Foxes({1, 2}, At(10, 10, 0)), std::nullopt},
      // Fox 5 after the finish.
      {9, "2012-06-19 11:06:00", kTen, {{1, At(10, 10, 0)}, {5, At(10, 55, 0)}}, At(10, 50, 0)},
      {7, "2012-06-19 11:25:00", kTen, Foxes({1, 2, 3}, At(10, 10, 0)), At(11, 20, 0)},
      // W21: fox 5 lies outside the class; 12 found 5 foxes but 3 count.
      {11,
       "2012-06-19 11:16:00",
       kTen,
       {{1, At(10, 10, 0)}, {5, At(10, 20, 0)}, {2, At(10, 30, 0)}, {3, At(10, 40, 0)}},
       At(11, 15, 0)},
      {12, "2012-06-19 11:21:00", kTen, all, At(11, 20, 0)},
      {13, "2012-06-19 11:32:00", kTen, Foxes({1, 2, 3}, At(10, 10, 0)), At(11, 31, 0)},  // 91 min
      {99, "2012-06-19 11:40:00", kTen, all, At(11, 39, 0)},  // not in the start list
      // Read 1 again in the second station's archive: the same read.
      {1, "2012-06-19 11:01:00", kTen, all, At(11, 0, 0), "b.reads.csv"},
  };
}

Ranking RankRuns(const std::vector<Run>& runs) {
  const config::EventConfig event = FiveFoxEvent();
  std::vector<EvaluatedRead> reads;
  for (const Run& run : runs) reads.push_back(ReadOf(run, event));
  return RankEvent(reads, ReadCsvStartList(kStartList, "start.csv"),
                   ReadClassRules(kClassRules, "classes.ini"), event);
}

TEST(RankingTest, EventRankedByHand) {
  EXPECT_EQ(RankingText(RankRuns(EventRuns())),
            "M21: foxes 1 2 3 4 5, time limit 2:00:00\n"
            " Pos    No  Name       Club   Foxes      Time  Status\n"
            "   1     1  Ann Able   North      5   1:00:00\n"
            "   1     2  Bob Baker  South      5   1:00:00\n"
            "   3     4  Dan Dunn   East       5   1:10:00\n"
            "   4     3  Cid Cole   North      4   0:30:00\n"
            "   5     7  Gus Gray   South      3   1:20:00\n"
            "         5  Eve Eames  West       5   2:00:01  OverTime\n"
            "         6  Fay Ford   North      5            MissingPunch\n"
            "         9  Ivo Iles   West       2            MissingPunch\n"
            "         8  Hugo Hart  East       2            DidNotFinish\n"
            "\n"
            "W21: foxes 1 2 3, time limit 1:30:00\n"
            " Pos    No  Name      Club   Foxes      Time  Status\n"
            "   1    11  Jo Jones  North      3   1:15:00\n"
            "   2    12  Kim Kent  South      3   1:20:00\n"
            "        13  Liv Lowe  East       3   1:31:00  OverTime\n"
            "\n"
            "Reads that do not count\n"
            "Start number 99 is not in the start list: fob 199 (0C5A3E11000000109), read "
            "2012-06-19 11:40:00 (a.reads.csv)\n"
            "Start number 7 was read again with other punches: the read 2012-06-19 11:20:00 "
            "(a.reads.csv) is replaced by the read 2012-06-19 11:25:00 (a.reads.csv), which "
            "counts (the later read counts)\n"
            "1 read was given more than once and counted once\n");
}

TEST(RankingTest, SplitsNameFoundAdditionalAndMissingFoxes) {
  const Ranking ranking = RankRuns(EventRuns());
  const ClassRanking& w21 = ranking.classes.at(1);
  ASSERT_EQ(w21.className, "W21");
  const RankingRow& jones = w21.rows.at(0);
  using K = FoxSplit::Kind;
  const std::vector<std::tuple<int, K, std::optional<int32_t>>> expected = {
      {1, K::Found, 600}, {5, K::Additional, 1200}, {2, K::Found, 1800}, {3, K::Found, 2400}};
  ASSERT_EQ(jones.splits.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(jones.splits[i].fox, std::get<0>(expected[i])) << i;
    EXPECT_EQ(jones.splits[i].kind, std::get<1>(expected[i])) << i;
    EXPECT_EQ(jones.splits[i].sinceStart, std::get<2>(expected[i])) << i;
  }
  EXPECT_EQ(jones.startTime, kTen);
  EXPECT_EQ(jones.finishTime, At(11, 15, 0));
  EXPECT_EQ(jones.timeBehind, 0);
  EXPECT_EQ(w21.rows.at(1).timeBehind, 300);
  ASSERT_EQ(w21.withoutRead.size(), 1u);
  EXPECT_EQ(w21.withoutRead[0].startNumber, 14);

  // Hugo Hart (no finish): no finish time, no run time; foxes 3 to 5 missing.
  const ClassRanking& m21 = ranking.classes.at(0);
  const RankingRow& hart = m21.rows.back();
  EXPECT_EQ(hart.competitor.startNumber, 8);
  EXPECT_EQ(hart.finishTime, std::nullopt);
  EXPECT_EQ(hart.runTime, std::nullopt);
  ASSERT_EQ(hart.splits.size(), 5u);
  EXPECT_EQ(hart.splits[4].fox, 5);
  EXPECT_EQ(hart.splits[4].kind, K::Missing);
  EXPECT_EQ(hart.splits[4].sinceStart, std::nullopt);
  // Fay Ford (no start): her foxes are found, but without times.
  const auto ford = std::find_if(m21.rows.begin(), m21.rows.end(),
                                 [](const RankingRow& r) { return r.competitor.startNumber == 6; });
  ASSERT_NE(ford, m21.rows.end());
  EXPECT_EQ(ford->startTime, std::nullopt);
  EXPECT_EQ(ford->splits.at(0).kind, K::Found);
  EXPECT_EQ(ford->splits.at(0).sinceStart, std::nullopt);
  // Ivo Iles: the finish was punched, but fox 5 after it.
  const RankingRow& iles = m21.rows.at(m21.rows.size() - 2);
  EXPECT_EQ(iles.competitor.startNumber, 9);
  EXPECT_EQ(iles.status, RunStatus::MissingPunch);
  EXPECT_EQ(iles.finishTime, std::nullopt);
}

TEST(RankingTest, TheLastReadCountsEvenWhenItIsWorse) {
  // Read with a finish, then again by mistake after the finish slot was
  // cleared: the operator's last read stands, the first is reported.
  const Ranking ranking = RankRuns({
      {1, "2012-06-19 11:30:00", kTen, Foxes({1, 2}, At(10, 10, 0)), std::nullopt, "b.reads.csv"},
      {1, "2012-06-19 11:01:00", kTen, Foxes({1, 2}, At(10, 10, 0)), At(11, 0, 0)},
  });
  ASSERT_EQ(ranking.classes.at(0).rows.size(), 1u);
  EXPECT_EQ(ranking.classes.at(0).rows[0].status, RunStatus::DidNotFinish);
  EXPECT_EQ(ranking.classes.at(0).rows[0].origin, "b.reads.csv");
  ASSERT_EQ(ranking.superseded.size(), 1u);
  EXPECT_EQ(ranking.superseded[0].earlier.readTime, "2012-06-19 11:01:00");
}

TEST(RankingTest, ClassWithoutReadsAndUnknownTextStartNumber) {
  config::EventConfig event = FiveFoxEvent();
  EvaluatedRead odd = ReadOf({1, "2012-06-19 11:01:00", kTen, {}, At(11, 0, 0)}, event);
  odd.startNumberText = "1a";
  const Ranking ranking = RankEvent({odd}, ReadCsvStartList(kStartList, "start.csv"), {}, event);
  EXPECT_EQ(ranking.unknownStartNumbers.size(), 1u);
  EXPECT_EQ(RankingText(ranking),
            "M21: foxes 1 2 3 4 5, time limit 2:00:00\n"
            "  no reads yet\n"
            "\n"
            "W21: foxes 1 2 3 4 5, time limit 2:00:00\n"
            "  no reads yet\n"
            "\n"
            "Reads that do not count\n"
            "Start number 1a is not in the start list: fob 101 (0C5A3E1100000011), read "
            "2012-06-19 11:01:00 (a.reads.csv)\n");
}

TEST(RankingTest, AStartNumberReadWithAnotherFobIsHeldForADecision) {
  // 12's own read, then a read of 13's fob typed as 12 by mistake: the later
  // read would give 12 another runner's time. Neither counts until decided.
  const config::EventConfig event = FiveFoxEvent();
  const auto all = Foxes({1, 2, 3}, At(10, 10, 0));
  EvaluatedRead own = ReadOf({12, "2012-06-19 11:21:00", kTen, all, At(11, 20, 0)}, event);
  EvaluatedRead typo = ReadOf({13, "2012-06-19 11:40:00", kTen, all, At(11, 5, 0)}, event);
  typo.startNumberText = "12";
  typo.origin = "b.reads.csv line 4";
  const Ranking ranking = RankEvent(
      {own, typo, ReadOf({11, "2012-06-19 11:16:00", kTen, all, At(11, 15, 0)}, event)},
      ReadCsvStartList(kStartList, "start.csv"), ReadClassRules(kClassRules, "classes.ini"), event);
  EXPECT_EQ(RankingText(ranking),
            "M21: foxes 1 2 3 4 5, time limit 2:00:00\n"
            "  no reads yet\n"
            "\n"
            "W21: foxes 1 2 3, time limit 1:30:00\n"
            " Pos    No  Name      Club   Foxes      Time  Status\n"
            "   1    11  Jo Jones  North      3   1:15:00\n"
            "        12  Kim Kent  South      3   1:05:00  Conflict\n"
            "\n"
            "Results that need a decision\n"
            "Start number 12 (Kim Kent, W21) was read with different fobs; the result is held "
            "until a correction names the read that counts:\n"
            "  fob 112 (0C5A3E1100000022), read 2012-06-19 11:21:00 (a.reads.csv)\n"
            "  fob 113 (0C5A3E1100000023), read 2012-06-19 11:40:00 (b.reads.csv line 4)\n");
  EXPECT_TRUE(ranking.superseded.empty());

  // One read, but with a fob that is not the start list's card for 12.
  const char* cards =
      "Start;Family;Given;Club;Class;Card\r\n"
      "11;Jones;Jo;North;W21;0c5a3e1100000021\r\n"
      "12;Kent;Kim;South;W21;0C5A3E1100000099\r\n";
  const Ranking listed =
      RankEvent({ReadOf({11, "2012-06-19 11:16:00", kTen, all, At(11, 15, 0)}, event), own},
                ReadCsvStartList(cards, "start.csv"), {}, event);
  ASSERT_EQ(listed.conflicts.size(), 1u);
  EXPECT_EQ(RankingNotes(listed).at(0).lines.at(0),
            "Start number 12 (Kim Kent, W21) was read with a fob other than the start list's "
            "card 0C5A3E1100000099; the result is held until a correction names the read that "
            "counts:");
  EXPECT_EQ(listed.classes.at(0).rows.at(0).position, 1);  // 11's card matches in lower case
  EXPECT_EQ(listed.classes.at(0).rows.at(1).status, RunStatus::Finished);
  EXPECT_EQ(listed.classes.at(0).rows.at(1).position, std::nullopt);
}

TEST(RankingTest, AReadAgainWithOtherPunchesSaysWhichReadCounts) {
  const Ranking ranking = RankRuns({
      {1, "2012-06-19 11:01:00", kTen, Foxes({1, 2}, At(10, 10, 0)), At(11, 0, 0)},
      {1, "2012-06-19 11:05:00", kTen, Foxes({1, 2}, At(10, 10, 0)), At(11, 4, 0)},
      {2, "2012-06-19 11:02:00", kTen, Foxes({1, 2}, At(10, 10, 0)), At(11, 0, 0)},
      {2, "2012-06-19 11:06:00", kTen, Foxes({1, 2}, At(10, 10, 0)), At(11, 0, 0)},
  });
  const std::vector<NoteGroup> notes = RankingNotes(ranking);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].heading, "Reads that do not count");
  EXPECT_EQ(notes[0].lines,
            (std::vector<std::string>{
                "Start number 1 was read again with other punches: the read 2012-06-19 11:01:00 "
                "(a.reads.csv) is replaced by the read 2012-06-19 11:05:00 (a.reads.csv), which "
                "counts (the later read counts)",
                "Start number 2 was read again: the read 2012-06-19 11:02:00 (a.reads.csv) is "
                "replaced by the read 2012-06-19 11:06:00 (a.reads.csv)"}));
}

Ranking RankCorrected(const std::vector<Run>& runs, const char* corrections,
                      std::vector<std::pair<size_t, int>> typedAs = {}) {
  const config::EventConfig event = FiveFoxEvent();
  const StartList list = ReadCsvStartList(kStartList, "start.csv");
  std::vector<EvaluatedRead> reads;
  for (const Run& run : runs) reads.push_back(ReadOf(run, event));
  for (const auto& [index, startNumber] : typedAs)
    reads[index].startNumberText = std::to_string(startNumber);
  return RankEvent(reads, list, ReadClassRules(kClassRules, "classes.ini"), event,
                   ReadCorrections(corrections, "corrections.txt", list));
}

TEST(RankingTest, CorrectionsAreAppliedAndEachIsShown) {
  const auto all = Foxes({1, 2, 3}, At(10, 10, 0));
  const Ranking ranking = RankCorrected(
      {
          {1, "2012-06-19 11:01:00", kTen, all, At(11, 10, 0)},
          {2, "2012-06-19 11:02:00", kTen, all, std::nullopt},  // the finish box failed
          {3, "2012-06-19 11:03:00", kTen, all, At(10, 50, 0)},
          {4, "2012-06-19 11:04:00", kTen, all, At(10, 55, 0)},  // someone else's run
          {12, "2012-06-19 11:21:00", kTen, all, At(11, 20, 0)},
          {13, "2012-06-19 11:40:00", kTen, all, At(11, 5, 0)},  // 13's fob typed as 12
      },
      "2 Finish 11:00:00\r\n"
      "3 Disqualified Crossed the out-of-bounds area\r\n"
      "4 DidNotStart\r\n"
      "5 DidNotStart\r\n"
      "12 Counts 0C5A3E1100000022\r\n",
      {{5, 12}});
  EXPECT_EQ(ranking.correctionFaults, std::vector<std::string>{});
  EXPECT_EQ(RankingText(ranking),
            "M21: foxes 1 2 3 4 5, time limit 2:00:00\n"
            " Pos    No  Name       Club   Foxes      Time  Status\n"
            "   1     2  Bob Baker  South      3   1:00:00\n"
            "   2     1  Ann Able   North      3   1:10:00\n"
            "         3  Cid Cole   North      3   0:50:00  Disqualified\n"
            "         4  Dan Dunn   East                    DidNotStart\n"
            "         5  Eve Eames  West                    DidNotStart\n"
            "\n"
            "W21: foxes 1 2 3, time limit 1:30:00\n"
            " Pos    No  Name      Club   Foxes      Time  Status\n"
            "   1    12  Kim Kent  South      3   1:20:00\n"
            "\n"
            "Corrections\n"
            "Start number 2 (Bob Baker, M21): finish corrected to 11:00:00 (corrections.txt "
            "line 1)\n"
            "Start number 3 (Cid Cole, M21): disqualified: Crossed the out-of-bounds area "
            "(corrections.txt line 2)\n"
            "Start number 4 (Dan Dunn, M21): did not start (corrections.txt line 3)\n"
            "  not counted: fob 104 (0C5A3E1100000014), read 2012-06-19 11:04:00 (a.reads.csv)\n"
            "Start number 12 (Kim Kent, W21): the read of fob 0C5A3E1100000022 counts "
            "(corrections.txt line 5)\n"
            "  not counted: fob 113 (0C5A3E1100000023), read 2012-06-19 11:40:00 (a.reads.csv)\n"
            "Start number 5 (Eve Eames, M21): did not start (corrections.txt line 4)\n");
}

// The boxes keep UTC and the event runs on local time: a corrected finish
// is a time on the event's clock, as the start punch it is measured from.
TEST(RankingTest, ACorrectedFinishIsOnTheEventsClockAtEveryUtcOffset) {
  for (const int offset : {0, 2, -5, 13}) {
    config::EventConfig event = FiveFoxEvent();
    event.UtcOffset = offset;
    // As the event file's loading makes it: the offset taken off as seconds.
    event.EventDayStart = testing::kEventDay - offset;
    event.WindowOpen = event.EventDayStart + 9 * 3600;
    event.WindowClose = event.EventDayStart + 16 * 3600;
    const int32_t toBoxes = -offset * 3600;  // the boxes punch in UTC
    const StartList list = ReadCsvStartList(kStartList, "start.csv");
    const std::vector<EvaluatedRead> reads = {
        ReadOf({2, "2012-06-19 11:02:00", kTen + toBoxes, Foxes({1, 2, 3}, At(10, 10, 0) + toBoxes),
                std::nullopt},
               event)};
    const Ranking ranking =
        RankEvent(reads, list, ReadClassRules(kClassRules, "classes.ini"), event,
                  ReadCorrections("2 Finish 11:00:00\n", "corrections.txt", list));
    EXPECT_EQ(ranking.correctionFaults, std::vector<std::string>{}) << offset;
    const RankingRow& row = ranking.classes.at(0).rows.at(0);
    EXPECT_EQ(row.competitor.startNumber, 2);
    EXPECT_EQ(row.runTime ? FormatRunTime(*row.runTime) : "none", "1:00:00") << offset;
    EXPECT_EQ(row.finishTime, std::optional<int32_t>(At(11, 0, 0))) << offset;
  }
}

TEST(RankingTest, ACorrectionTheReadsLeaveNothingToApplyToIsAFault) {
  const auto all = Foxes({1, 2, 3}, At(10, 10, 0));
  const Ranking ranking = RankCorrected(
      {
          {1, "2012-06-19 11:01:00", std::nullopt, all, std::nullopt},  // no valid start
          {2, "2012-06-19 11:02:00", kTen, all, At(11, 0, 0)},
      },
      "1 Finish 11:00\n2 Counts 0C5A3E1100000099\n3 Finish 11:00\n2 Finish 9:59:59\n");
  EXPECT_EQ(ranking.correctionFaults,
            (std::vector<std::string>{
                "corrections.txt line 1: start number 1 has no valid start: a finish time gives "
                "no run time",
                "corrections.txt line 2: start number 2 has no read of fob 0C5A3E1100000099",
                "corrections.txt line 4: start number 2 started after that finish time",
                "corrections.txt line 3: start number 3 has no read"}));
}

}  // namespace
}  // namespace vintok::ranking
