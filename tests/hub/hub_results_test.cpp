// vintok-results reading every station from a real PostgreSQL hub: the
// sample event's two archives shipped by vintok-sync give the ranking the
// archives give, each read named by its station, and the start numbers read
// at both stations named after it; a hub that refuses the board's role
// writes nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "clock_step_archives.h"
#include "disk/disk_file_system.h"
#include "event_hub.h"
#include "fixed_clock.h"
#include "iof/iof_schema.h"
#include "test_cluster.h"
#include "test_files.h"
#include "vintok-results/results_tool.h"
#include "vintok-sync/sync_tool.h"

namespace vintok::results {
namespace {

using iof::IofSchema;
using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

const std::string kExamples = std::string(VINTOK_TEST_DATA_DIR) + "/../../examples/";
const std::string kExpected = std::string(VINTOK_TEST_DATA_DIR) + "/iof/expected/";
constexpr clock::UtcTimeOfDay kResultsTime{10, 30, 0};  // 2012-06-19 12:30:00 UTC+2

struct Outcome {
  int status;
  std::string out, err;
};

class HubResultsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::InitEventHub(cluster_); }

  // Ships `bytes` (the sample's archive of the station unless given) as the
  // station's archive.
  void Ship(const std::string& station, const std::string& password, std::string bytes = {}) {
    const std::string archive = dir_.File(station + ".reads.csv");
    WriteBytes(archive, bytes.empty() ? ReadBytes(kExamples + station + ".reads.csv") : bytes);
    std::ostringstream out, err;
    const std::atomic<bool> never{false};
    ASSERT_EQ(sync::RunSyncTool({"--hub", cluster_.Conninfo(station, password), "--station",
                                 station, archive, "--once"},
                                disk_, clock_, out, err, never),
              sync::kDone)
        << err.str();
  }

  Outcome Results(const std::string& conninfo) {
    std::ostringstream out, err;
    // The document dated at a fixed time; the hub's answers really waited for.
    testing::FixedClock clock(kResultsTime, testing::FixedClock::Waits::PassButPollReal);
    const int status =
        RunResultsTool({"--ini", kExamples + "vintok.ini", "--start-list",
                        kExamples + "start-list.csv", "--classes", kExamples + "classes.ini",
                        "--xml", dir_.File("results.xml"), "--hub", conninfo},
                       out, err, disk_, clock);
    return {status, out.str(), err.str()};
  }

  testing::TestCluster cluster_;
  TempDir dir_;
  disk::DiskFileSystem disk_;
  vintok::testing::FixedClock clock_{vintok::testing::FixedClock::Waits::Real};
};

TEST_F(HubResultsTest, RanksEveryStationsReadsAndNamesTheStartNumbersReadAtBoth) {
  Ship("station1", "one");
  Ship("station2", "two");
  const Outcome outcome = Results(cluster_.Conninfo("board", "board"));

  // The archives' own ranking, each read named by its station in the hub
  // and the line of the station's archive.
  std::string expected = std::regex_replace(ReadBytes(kExpected + "sample_ranking.txt"),
                                            std::regex(R"(\((station\d)\.reads)"), "($1: $1.reads");
  EXPECT_NE(expected.find("(station2: station2.reads.csv line 3)"), std::string::npos);
  expected +=
      "\nStart numbers read at more than one station\n"
      "Start number 1 was read at station1 and station2: read 2012-06-19 11:32:40 (station1: "
      "station1.reads.csv line 2), read 2012-06-19 11:32:40 (station2: station2.reads.csv line "
      "2)\n"
      "Start number 13 was read at station1 and station2: read 2012-06-19 11:30:10 (station1: "
      "station1.reads.csv line 9), read 2012-06-19 11:41:15 (station2: station2.reads.csv line "
      "3)\n";
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.err,
            "station2: station2.reads.csv line 6: start number 99 is not in the start list (fob "
            "199, read 2012-06-19 "
            "12:10:00)\n"
            "vintok-results: 14 reads from the hub (2 stations): 11 competitors with a result; 1 "
            "replaced by a later read, 1 found twice, 1 not in the start list; 2 start numbers "
            "read at more than one station; 1 left out in all, named above\n");
  EXPECT_EQ(outcome.status, kReadsLeftOut);  // start number 99
  const std::string document = ReadBytes(dir_.File("results.xml"));
  EXPECT_EQ(IofSchema().Faults(document), std::vector<std::string>{});
  EXPECT_EQ(document, ReadBytes(kExpected + "sample_result_list.xml"));
}

// Two stations' reads of one start number around a step of a station's
// clock, through the hub: the later read counts as it does from the
// archives, and a step of the UTC itself is named.
class HubClockStepTest : public HubResultsTest,
                         public ::testing::WithParamInterface<testing::ClockStep> {};

TEST_P(HubClockStepTest, TheLaterReadCountsWhateverThePcTimeSays) {
  const testing::ClockStepArchives archives = testing::ArchivesOf(GetParam(), true);
  Ship("station1", "one", archives.station1);
  Ship("station2", "two", archives.station2);
  const Outcome outcome = Results(cluster_.Conninfo("board", "board"));
  EXPECT_EQ(outcome.status, kAllCounted) << outcome.err;
  testing::ExpectSecondReadCounts(GetParam(), archives, outcome.out, "station1: station1.reads.csv",
                                  "station2: station2.reads.csv");
}

INSTANTIATE_TEST_SUITE_P(Steps, HubClockStepTest, ::testing::ValuesIn(testing::kClockSteps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubResultsTest, AHubThatRefusesWritesNothing) {
  Ship("station1", "one");
  const Outcome outcome = Results(cluster_.Conninfo("board", "wrong"));
  EXPECT_EQ(outcome.status, kNothingWritten);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(
      outcome.err.starts_with("vintok-results: the hub refused: connection to server on "
                              "socket"))
      << outcome.err;
  EXPECT_NE(outcome.err.find("password authentication failed for user \"board\""),
            std::string::npos)
      << outcome.err;
  EXPECT_FALSE(Exists(dir_.File("results.xml")));
}

}  // namespace
}  // namespace vintok::results
