// The event's data in a real PostgreSQL hub: the organiser stores the event
// file, the start list and the class rules with vintok-sync --init, a new
// version on each change and the old ones kept, a wrong file refused before
// anything is stored; stations and the board only read them; vintok-results
// --hub ranks with them when no file is given; a station whose own event
// file differs from the hub's says so once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_file_system.h"
#include "event_hub.h"
#include "file_bytes.h"
#include "fixed_clock.h"
#include "hub/hub_connection.h"
#include "numbered_read.h"
#include "readout/append_file.h"
#include "readout/readout_archive.h"
#include "test_cluster.h"
#include "test_files.h"
#include "vintok-results/results_tool.h"
#include "vintok-sync/sync_tool.h"

namespace vintok::sync {
namespace {

using namespace std::chrono_literals;
using testing::ReadBytes;
using testing::WriteBytes;

const std::string kExamples = std::string(VINTOK_TEST_DATA_DIR) + "/../../examples/";

struct Said {
  int status;
  std::string out, err;
};

class HubEventDataTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::InitEventHub(cluster_); }

  Said Sync(std::vector<std::string> args) {
    std::ostringstream out, err;
    const std::atomic<bool> never{false};
    const int status = RunSyncTool(args, disk_, clock_, out, err, never);
    return {status, out.str(), err.str()};
  }

  Said Init(const std::string& ini, const std::string& startList, const std::string& classes) {
    return Sync({"--hub", cluster_.Conninfo(), "--init", "--ini", ini, "--start-list", startList,
                 "--classes", classes});
  }

  // Every version the hub holds, "kind version name", in order.
  std::string Versions() {
    hub::HubConnection admin(cluster_.Conninfo(), clock_);
    return admin
        .Run(
            "SELECT string_agg(kind || ' ' || version || ' ' || name, ', ' ORDER BY kind, version)"
            " FROM vintok.event_data")
        .Text(0, 0);
  }

  Said Results(std::vector<std::string> args) {
    std::ostringstream out, err;
    testing::FixedClock fixed(clock::UtcTimeOfDay{10, 30, 0},
                              testing::FixedClock::Waits::PassButPollReal);
    const int status = results::RunResultsTool(args, out, err, disk_, fixed);
    return {status, out.str(), err.str()};
  }

  testing::TestCluster cluster_;
  testing::TempDir dir_;
  disk::DiskFileSystem disk_;
  vintok::testing::FixedClock clock_{vintok::testing::FixedClock::Waits::Real};
};

TEST_F(HubEventDataTest, TheOrganiserStoresVersionsAndTheResultsRankWithTheHubs) {
  const std::string ini = kExamples + "vintok.ini", classes = kExamples + "classes.ini";
  const std::string startList = dir_.File("start-list.csv");
  WriteBytes(startList, ReadBytes(kExamples + "start-list.csv"));
  Said said = Init(ini, startList, classes);
  EXPECT_EQ(said.status, kDone) << said.err;
  EXPECT_EQ(said.out,
            "vintok-sync: the hub's schema is up to date (version 3)\n"
            "vintok-sync: the event file " +
                ini +
                " is stored in the hub as version 1\n"
                "vintok-sync: the start list " +
                startList +
                " is stored in the hub as version 1\n"
                "vintok-sync: the class rules " +
                classes + " is stored in the hub as version 1\n");
  said = Init(ini, startList, classes);
  EXPECT_EQ(said.out,
            "vintok-sync: the hub's schema is up to date (version 3)\n"
            "vintok-sync: the event file " +
                ini +
                " is the hub's version 1 already\n"
                "vintok-sync: the start list " +
                startList +
                " is the hub's version 1 already\n"
                "vintok-sync: the class rules " +
                classes + " is the hub's version 1 already\n");

  // A late entry: a new version of the start list, the first one kept.
  WriteBytes(startList,
             ReadBytes(kExamples + "start-list.csv") + "31;Oak;Ned;Fox Hunters;M21;CZE\n");
  said = Sync({"--hub", cluster_.Conninfo(), "--init", "--start-list", startList});
  EXPECT_EQ(said.out,
            "vintok-sync: the hub's schema is up to date (version 3)\n"
            "vintok-sync: the start list " +
                startList + " is stored in the hub as version 2\n");
  const std::string stored =
      "classes 1 classes.ini, event 1 vintok.ini, start-list 1 start-list.csv, start-list 2 "
      "start-list.csv";
  EXPECT_EQ(Versions(), stored);

  // Class rules for a class nobody runs in: refused, and nothing is stored,
  // not even the event file given with them.
  const std::string wrongClasses = dir_.File("classes.ini");
  WriteBytes(wrongClasses, "[W12]\nFoxes = 1, 2\n");
  const std::string changedIni = dir_.File("vintok.ini");
  WriteBytes(changedIni, ReadBytes(ini) + "; changed\n");
  said = Sync(
      {"--hub", cluster_.Conninfo(), "--init", "--ini", changedIni, "--classes", wrongClasses});
  EXPECT_EQ(said.status, kNothingDone);
  EXPECT_EQ(said.err, "vintok-sync: " + wrongClasses +
                          ": line 1: class W12 is not in the start list (its classes: M21, W21, "
                          "M60); nothing of the event's data is stored\n");
  EXPECT_EQ(Versions(), stored);

  // Only the organiser stores: neither a station nor the board can.
  for (const auto& [login, password] : {std::pair{"station1", "one"}, {"board", "board"}}) {
    hub::HubConnection reader(cluster_.Conninfo(login, password), clock_);
    EXPECT_EQ(reader.Run("SELECT count(*) FROM vintok.event_data").Text(0, 0), "4");
    try {
      reader.Run(
          "INSERT INTO vintok.event_data (kind, version, name, bytes) VALUES ('event', 9, "
          "'vintok.ini', 'x')");
      ADD_FAILURE() << login << " stored event data";
    } catch (const hub::HubError& refused) {
      EXPECT_EQ(std::string(refused.what()), "permission denied for table event_data") << login;
    }
  }
  said = Sync({"--hub", cluster_.Conninfo("station1", "one"), "--init", "--ini", changedIni});
  EXPECT_EQ(said.status, kNothingDone);
  EXPECT_EQ(Versions(), stored);

  // The results from the hub's files rank as from the files themselves.
  for (const auto& [station, password] : {std::pair{"station1", "one"}, {"station2", "two"}}) {
    const std::string archive = dir_.File(std::string(station) + ".reads.csv");
    WriteBytes(archive, ReadBytes(kExamples + station + ".reads.csv"));
    ASSERT_EQ(Sync({"--hub", cluster_.Conninfo(station, password), "--station", station, archive,
                    "--once"})
                  .status,
              kDone);
  }
  const std::string board = cluster_.Conninfo("board", "board");
  const Said fromFiles =
      Results({"--ini", ini, "--start-list", startList, "--classes", classes, "--hub", board});
  const Said fromHub = Results({"--hub", board});
  EXPECT_EQ(fromHub.status, fromFiles.status);
  EXPECT_EQ(fromHub.out, fromFiles.out);
  EXPECT_EQ(fromHub.err,
            "vintok-results: from the hub: vintok.ini (the hub's version 1), start-list.csv (the "
            "hub's version 2), classes.ini (the hub's version 1)\n" +
                fromFiles.err);
}

TEST_F(HubEventDataTest, AStationSaysOnceThatItsEventFileDiffersFromTheHubs) {
  const std::string ini = kExamples + "vintok.ini";
  ASSERT_EQ(Sync({"--hub", cluster_.Conninfo(), "--init", "--ini", ini}).status, kDone);
  // The reader's own vintok.ini beside its archive, changed at the station.
  const std::string archive = dir_.File("ibutton.reads.csv");
  (void)readout::AppendBlock(disk_, clock_, archive, readout::ArchiveHeader(),
                             readout::ArchiveRecord(testing::NumberedRead(1)));
  WriteBytes(dir_.File("vintok.ini"), ReadBytes(ini) + "; changed at the station\n");

  // Running past two of its reports to the hub.
  std::ostringstream out, err;
  std::atomic<bool> stop{false};
  std::thread sync([&] {
    RunSyncTool({"--hub", cluster_.Conninfo("station1", "one"), "--station", "station1", archive},
                disk_, clock_, out, err, stop);
  });
  std::this_thread::sleep_for(11s);
  stop = true;
  sync.join();
  EXPECT_EQ(err.str(), "vintok-sync: station station1: warning: " + dir_.File("vintok.ini") +
                           " differs from the hub's event file, vintok.ini (the hub's version 1); "
                           "the board and vintok-results --hub evaluate this station's reads "
                           "with the hub's\n");

  // The same file as the hub's: nothing said.
  WriteBytes(dir_.File("vintok.ini"), ReadBytes(ini));
  const Said same = Sync(
      {"--hub", cluster_.Conninfo("station1", "one"), "--station", "station1", archive, "--once"});
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(same.out, "vintok-sync: station station1: 0 records shipped, 1 in the hub\n");
}

}  // namespace
}  // namespace vintok::sync
