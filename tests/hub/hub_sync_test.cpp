// vintok-sync against a real PostgreSQL started by the test: the schema and
// its roles, every record shipped exactly once and byte for byte, the
// refusals, and the hub read back as the board and the results tool read it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_file_system.h"
#include "event_hub.h"
#include "file_bytes.h"
#include "fixed_clock.h"
#include "forwarding_file_system.h"
#include "hub/hub_connection.h"
#include "hub/hub_reads.h"
#include "hub/station_store.h"
#include "numbered_read.h"
#include "readout/append_file.h"
#include "readout/readout_archive.h"
#include "sync_process.h"
#include "test_cluster.h"
#include "test_files.h"
#include "vintok-sync/sync_tool.h"

namespace vintok::sync {
namespace {

using namespace std::chrono_literals;
using hub::HubConnection;
using hub::HubError;
using testing::Exists;
using testing::NumberedRead;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

struct Row {
  std::string station;
  long long offset;
  int line;
  std::string bytes;
  friend bool operator==(const Row&, const Row&) = default;
};
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.station << "@" << row.offset << ":" << row.line;
}

// The hub's rows of `station`, in archive order.
std::vector<Row> HubRows(HubConnection& hub, const std::string& station) {
  const hub::HubRows rows = hub.Run(
      "SELECT station, archive_offset, archive_line, record FROM vintok.read WHERE station = $1"
      " ORDER BY archive_offset",
      {hub::HubValue::Text(station)});
  std::vector<Row> result;
  for (int i = 0; i < rows.Count(); ++i)
    result.push_back({rows.Text(i, 0), rows.Number(i, 1), static_cast<int>(rows.Number(i, 2)),
                      rows.Bytes(i, 3)});
  return result;
}

// The rows the hub must hold for `station`'s archive at `path`: each of its
// well-formed records, once.
std::vector<Row> ArchiveRows(const std::string& path, const std::string& station) {
  std::vector<Row> rows;
  for (const readout::ArchiveEntry& entry : readout::ParseArchive(ReadBytes(path)).reads)
    rows.push_back({station, static_cast<long long>(entry.offset), entry.line, entry.bytes});
  return rows;
}

struct ToolRun {
  int status = -1;
  std::string out, err;
};

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::InitEventHub(cluster_); }

  void Append(const std::string& path, const readout::ArchivedRead& read) {
    (void)readout::AppendBlock(disk_, clock_, path, readout::ArchiveHeader(),
                               readout::ArchiveRecord(read));
  }

  ToolRun Sync(const std::vector<std::string>& args, disk::FileSystem* files = nullptr) {
    std::ostringstream out, err;
    const std::atomic<bool> never{false};
    ToolRun run;
    run.status = RunSyncTool(args, files != nullptr ? *files : disk_, clock_, out, err, never);
    run.out = out.str();
    run.err = err.str();
    return run;
  }
  ToolRun SyncOnce(const std::string& station, const std::string& archive,
                   disk::FileSystem* files = nullptr) {
    const std::string password = station == "station1" ? "one" : "two";
    return Sync(
        {"--hub", cluster_.Conninfo(station, password), "--station", station, archive, "--once"},
        files);
  }

  testing::TestCluster cluster_;
  TempDir dir_;
  disk::DiskFileSystem disk_;
  vintok::testing::FixedClock clock_{vintok::testing::FixedClock::Waits::Real};
  const std::string archive_ = dir_.File("ibutton.reads.csv");
};

TEST_F(HubTest, InitMakesTheSchemaOnceAndEachRoleHasOnlyItsRights) {
  EXPECT_EQ(Sync({"--hub", cluster_.Conninfo(), "--init"}).out,
            "vintok-sync: the hub's schema is up to date (version 3)\n");
  HubConnection admin(cluster_.Conninfo(), clock_);
  EXPECT_EQ(
      admin.Run("SELECT version, file FROM vintok.schema_version ORDER BY version").Text(1, 1),
      "002_station_identity.sql");

  Append(archive_, NumberedRead(12));
  ASSERT_EQ(SyncOnce("station1", archive_).status, kDone);
  HubConnection station(cluster_.Conninfo("station1", "one"), clock_);
  HubConnection board(cluster_.Conninfo("board", "board"), clock_);
  EXPECT_EQ(board.Run("SELECT count(*) FROM vintok.read").Number(0, 0), 1);
  struct Refused {
    HubConnection* as;
    const char* sql;
  } refused[] = {
      {&station, "UPDATE vintok.read SET archive_line = 9"},
      {&station, "DELETE FROM vintok.read"},
      {&station, "TRUNCATE vintok.read"},
      {&board,
       "INSERT INTO vintok.read (station, archive_offset, archive_line, record)"
       " VALUES ('x', 9, 9, 'x')"},
      {&board, "DELETE FROM vintok.read"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.sql);
    try {
      r.as->Run(r.sql);
      ADD_FAILURE() << "not refused";
    } catch (const HubError& refusal) {
      EXPECT_NE(std::string(refusal.what()).find("permission denied for table read"),
                std::string::npos)
          << refusal.what();
    }
  }
  EXPECT_EQ(HubRows(admin, "station1"), ArchiveRows(archive_, "station1"));
}

TEST_F(HubTest, ShipsEveryRecordOnceByteForByteAndCarriesOnWhereTheHubGotTo) {
  for (int n = 1; n <= 3; ++n) Append(archive_, NumberedRead(n));
  ToolRun run = SyncOnce("station1", archive_);
  EXPECT_EQ(run.status, kDone);
  EXPECT_EQ(run.out, "vintok-sync: station station1: 3 records shipped, 3 in the hub\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(SyncOnce("station1", archive_).out,
            "vintok-sync: station station1: 0 records shipped, 3 in the hub\n");

  (void)readout::AppendBlock(disk_, clock_, archive_, "", "2012-06-19 12:00:00,current,\"4,4\r\n");
  readout::ArchivedRead awkward = NumberedRead(5);
  awkward.fobNumText = "5,\"five\"\r\n";  // quoted, over two lines
  Append(archive_, awkward);
  run = SyncOnce("station1", archive_);
  EXPECT_EQ(run.out, "vintok-sync: station station1: 1 records shipped, 4 in the hub\n");
  EXPECT_EQ(run.err, "vintok-sync: station station1: " + archive_ + ":5: a quote out of place\n");
  HubConnection admin(cluster_.Conninfo(), clock_);
  EXPECT_EQ(HubRows(admin, "station1"), ArchiveRows(archive_, "station1"));
  EXPECT_EQ(HubRows(admin, "station1").back().line, 6);
}

// A record whose flush fails is cut back by the reader under the lock; a
// sync running while the append holds it ships nothing of it, before or
// after.
TEST_F(HubTest, ARecordTheStationCutsBackNeverReachesTheHub) {
  struct FailingFlush final : testing::ForwardingFileSystem {
    std::function<void()> duringFlush;
    bool fail = true;
    std::unique_ptr<disk::File> WrapFile(const std::string&, disk::OpenMode mode,
                                         std::unique_ptr<disk::File> file) override {
      if (mode == disk::OpenMode::Read) return file;
      struct Flush final : testing::ForwardingFile {
        Flush(FailingFlush& disk, std::unique_ptr<disk::File> file)
            : ForwardingFile(std::move(file)), disk_(disk) {}
        std::error_code Sync() override {
          Inner().Sync();
          if (disk_.duringFlush) disk_.duringFlush();
          return disk_.fail ? std::make_error_code(std::errc::io_error) : std::error_code();
        }
        FailingFlush& disk_;
      };
      return std::make_unique<Flush>(*this, std::move(file));
    }
  } station;
  Append(archive_, NumberedRead(1));
  std::vector<ToolRun> during;
  station.duringFlush = [&] { during.push_back(SyncOnce("station1", archive_)); };
  EXPECT_THROW((void)readout::AppendBlock(station, clock_, archive_, "",
                                          readout::ArchiveRecord(NumberedRead(2))),
               std::runtime_error);
  station.duringFlush = nullptr;
  station.fail = false;
  (void)readout::AppendBlock(station, clock_, archive_, "",
                             readout::ArchiveRecord(NumberedRead(3)));
  EXPECT_EQ(SyncOnce("station1", archive_).status, kDone);

  ASSERT_FALSE(during.empty());
  HubConnection admin(cluster_.Conninfo(), clock_);
  const std::vector<Row> rows = HubRows(admin, "station1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].bytes, readout::ArchiveRecord(NumberedRead(1)));
  EXPECT_EQ(rows[1].bytes, readout::ArchiveRecord(NumberedRead(3)));
  EXPECT_EQ(rows, ArchiveRows(archive_, "station1"));
}

TEST_F(HubTest, AnArchiveThatNoLongerBeginsWithWhatWasShippedShipsNothing) {
  const size_t at2 =
      readout::ArchiveHeader().size() + readout::ArchiveRecord(NumberedRead(1)).size();
  struct Case {
    const char* name;
    std::function<std::string(std::string)> change;
    std::string named;
  } cases[] = {
      {"edited",
       [&](std::string bytes) {
         return bytes.replace(at2, 19, "2012-06-19 12:00:01") +
                readout::ArchiveRecord(NumberedRead(7));
       },
       "line 3 (byte " + std::to_string(at2) + ") differs from the record shipped from there"},
      {"cut", [&](std::string bytes) { return bytes.substr(0, at2 + 10); },
       "line 3 (byte " + std::to_string(at2) +
           "), shipped from there, is not in it (the archive is shorter)"},
      {"another station's",
       [&](std::string bytes) {
         return bytes.substr(0, at2 - 50) + std::string(50, ' ') + bytes.substr(at2);
       },
       "line 2 (byte " + std::to_string(readout::ArchiveHeader().size()) +
           ") differs from the record shipped from there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.File(std::string(c.name) + ".csv");
    Append(archive, NumberedRead(1));
    Append(archive, NumberedRead(2));
    const std::string station = "station2";
    HubConnection admin(cluster_.Conninfo(), clock_);
    admin.Run("DELETE FROM vintok.read");
    ASSERT_EQ(SyncOnce(station, archive).status, kDone);
    const std::vector<Row> shipped = HubRows(admin, station);
    WriteBytes(archive, c.change(ReadBytes(archive)));

    const ToolRun run = SyncOnce(station, archive);
    EXPECT_EQ(run.status, kArchiveDiffers);
    EXPECT_EQ(run.err, "vintok-sync: station station2: " + archive +
                           " no longer begins with what was shipped: " + c.named +
                           "; nothing is shipped from it\n");
    EXPECT_EQ(HubRows(admin, station), shipped);
  }
}

// Waits up to `seconds` for `done`.
bool Eventually(const std::function<bool()>& done, int seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(HubTest, TwoSyncsForOneStationDoNotRunSideBySide) {
  Append(archive_, NumberedRead(1));
  const std::string log = dir_.File("sync.log");
  HubConnection admin(cluster_.Conninfo(), clock_);
  {
    testing::SyncProcess first(
        {"--hub", cluster_.Conninfo("station1", "one"), "--station", "station1", archive_}, log);
    ASSERT_TRUE(Eventually([&] { return HubRows(admin, "station1").size() == 1; }));
    const ToolRun second = SyncOnce("station1", archive_);
    EXPECT_EQ(second.status, kStationTaken);
    EXPECT_EQ(second.err,
              "vintok-sync: station station1: another vintok-sync is shipping this station into "
              "the hub; this one ends\n");
    EXPECT_EQ(SyncOnce("station2", archive_).status, kDone);  // another station is free
    // Killed, it lets go with its connection.
  }
  Append(archive_, NumberedRead(2));
  EXPECT_EQ(SyncOnce("station1", archive_).out,
            "vintok-sync: station station1: 1 records shipped, 2 in the hub\n");
  EXPECT_EQ(ReadBytes(log), "");
}

// A wrong password, a role without rights and a table that cannot take more
// (a trigger failing as a full disk does): each told in one clear line,
// tried again after a growing pause, and everything shipped once the hub
// accepts.
TEST_F(HubTest, RefusalsAreTriedAgainWithGrowingPausesAndNothingIsLost) {
  HubConnection admin(cluster_.Conninfo(), clock_);
  admin.RunScript(
      "CREATE ROLE stranger LOGIN PASSWORD 'three';"
      "CREATE FUNCTION full_disk() RETURNS trigger LANGUAGE plpgsql AS"
      " $$BEGIN RAISE EXCEPTION 'could not extend file: No space left on device'; END$$;");
  struct Case {
    const char* name;
    std::string user, password, refusal;
    std::string setUp, mend;
  } cases[] = {
      {"wrong password", "station1", "wrong",
       "password authentication failed for user \"station1\"", "",
       "ALTER ROLE station1 PASSWORD 'wrong'"},
      {"no rights", "stranger", "three", "permission denied for schema vintok", "",
       "GRANT vintok_station TO stranger"},
      {"full table space", "station2", "two", "could not extend file: No space left on device",
       "CREATE TRIGGER full_disk BEFORE INSERT ON vintok.read FOR EACH ROW EXECUTE FUNCTION "
       "full_disk()",
       "DROP TRIGGER full_disk ON vintok.read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.File(c.user + ".csv"), log = dir_.File(c.user + ".log");
    if (!c.setUp.empty()) admin.RunScript(c.setUp);
    for (int n = 1; n <= 3; ++n) Append(archive, NumberedRead(n));
    testing::SyncProcess sync({"--hub", cluster_.Conninfo(c.user, c.password), "--station", c.user,
                               archive, "--retry-max", "0.4"},
                              log);
    const std::string told = "vintok-sync: station " + c.user + ": the hub refused: ";
    // Pauses of 0.1, 0.2, 0.4 and 0.4 s.
    ASSERT_TRUE(Eventually([&] {
      const std::string text = ReadBytes(log);
      return text.find("trying again in 0.4 s\n" + told) != std::string::npos;
    })) << ReadBytes(log);
    const std::string text = ReadBytes(log);
    EXPECT_TRUE(text.starts_with(told)) << text;
    EXPECT_NE(text.find(c.refusal + "; trying again in 0.1 s\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; trying again in 0.2 s\n"), std::string::npos) << text;
    EXPECT_EQ(HubRows(admin, c.user).size(), 0u);

    admin.RunScript(c.mend);
    Append(archive, NumberedRead(4));
    EXPECT_TRUE(Eventually([&] { return HubRows(admin, c.user).size() == 4; }));
    EXPECT_EQ(HubRows(admin, c.user), ArchiveRows(archive, c.user));
  }
}

// A station may start its sync before its first read: the missing archive
// is named at start and once a minute while the sync waits (on the clock it
// is given), and the first read is shipped once the reader makes the file.
TEST_F(HubTest, AMissingArchiveIsNamedEveryMinuteUntilItAppears) {
  // The sync's own pauses pass at once; the hub's answers are waited for.
  testing::FixedClock clock(testing::FixedClock::Waits::PassButPollReal);
  std::atomic<bool> stop{false};
  const std::string told = "vintok-sync: station station1: " + archive_ +
                           " does not exist; waiting for it (the reader makes it at its first "
                           "read)\n";
  std::string namedAt;  // the err text as it stood at each full minute
  std::ostringstream out, err;
  clock.onPause = [&](std::chrono::milliseconds) {
    const auto waited = clock.Now().time_since_epoch();  // the fixed clock starts at 0
    if (waited >= 150s && !Exists(archive_)) {
      namedAt = err.str();
      Append(archive_, NumberedRead(7));
    }
    if (waited >= 200s) stop = true;
  };
  const int status = RunSyncTool(
      {"--hub", cluster_.Conninfo("station1", "one"), "--station", "station1", archive_}, disk_,
      clock, out, err, stop);
  EXPECT_EQ(status, kDone);
  // At 0, 60 and 120 s; not after the archive appeared at 150 s.
  EXPECT_EQ(namedAt, told + told + told);
  EXPECT_EQ(err.str(), told + told + told);
  HubConnection admin(cluster_.Conninfo(), clock_);
  EXPECT_EQ(HubRows(admin, "station1"), ArchiveRows(archive_, "station1"));
  EXPECT_EQ(HubRows(admin, "station1").size(), 1u);
}

// What waiting cannot mend ends the sync at once with exit status 2 and one
// line without control characters, instead of being tried forever.
TEST_F(HubTest, WhatCannotHealEndsTheSyncWithStatus2) {
  const std::string notAnArchive = dir_.File("ibutton.log");
  WriteBytes(notAnArchive, "2012-06-19\t11:30:10\tfinish\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"conninfo",
       {"--hub", "host=" + dir_.File("x") + " port", "--station", "station1", archive_, "--once"},
       "vintok-sync: --hub: missing \"=\" after \"port\" in connection info string\n"},
      {"not an archive",
       {"--hub", cluster_.Conninfo("station1", "one"), "--station", "station1", notAnArchive,
        "--once"},
       "vintok-sync: station station1: " + notAnArchive +
           ":1: not a readout archive: the first line is not its header; nothing is shipped from "
           "it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Sync(c.args);
    EXPECT_EQ(run.status, kNothingDone);
    EXPECT_EQ(run.err, c.said);
    EXPECT_EQ(run.out, "");
  }
  HubConnection admin(cluster_.Conninfo(), clock_);
  EXPECT_EQ(HubRows(admin, "station1").size(), 0u);
}

// The board's and the results tool's view: every station's reads in the
// order they arrived, a wake-up at each insert, and a start number read at
// two stations shown as a conflict.
TEST_F(HubTest, TheHubReadBackHoldsEveryStationAndItsConflicts) {
  const std::string second = dir_.File("second.reads.csv");
  Append(archive_, NumberedRead(12));
  Append(archive_, NumberedRead(13));
  ASSERT_EQ(SyncOnce("station1", archive_).status, kDone);

  HubConnection board(cluster_.Conninfo("board", "board"), clock_);
  hub::ListenForReads(board);
  std::vector<hub::HubRead> reads = hub::ReadHub(board, 0);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_FALSE(hub::WaitForReads(board, 0ms));
  Append(second, NumberedRead(14));
  Append(second, NumberedRead(12, 99));  // the same start number with another fob
  ASSERT_EQ(SyncOnce("station2", second).status, kDone);
  EXPECT_TRUE(hub::WaitForReads(board, 5000ms));

  const std::vector<hub::HubRead> more = hub::ReadHub(board, reads.back().id);
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[1].station, "station2");
  EXPECT_EQ(more[1].entry.line, 3);
  EXPECT_EQ(more[1].entry.bytes, readout::ArchiveRecord(NumberedRead(12, 99)));
  EXPECT_EQ(more[1].entry.read.fobNumText, "99");
  reads.insert(reads.end(), more.begin(), more.end());

  const std::vector<hub::StartNumberConflict> conflicts = hub::FindConflicts(reads);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].startNumber, "12");
  EXPECT_EQ(conflicts[0].stations, (std::vector<std::string>{"station1", "station2"}));
  EXPECT_EQ(conflicts[0].ids, (std::vector<int64_t>{reads[0].id, reads[3].id}));
}

// A follower of the hub misses no read whose insert began before another
// station's but committed after it: ids are handed out at the insert.
TEST_F(HubTest, AFollowerMissesNoReadCommittedOutOfIdOrder) {
  const auto entry = [](int line, uint64_t offset, int startNumber) {
    return readout::ArchiveEntry{line, offset, readout::ArchiveRecord(NumberedRead(startNumber)),
                                 NumberedRead(startNumber)};
  };
  const uint64_t first = readout::ArchiveHeader().size();
  HubConnection one(cluster_.Conninfo("station1", "one"), clock_);
  HubConnection two(cluster_.Conninfo("station2", "two"), clock_);
  HubConnection board(cluster_.Conninfo("board", "board"), clock_);
  hub::HubPlaces places;

  // Station 1's insert takes the lower id and is not committed yet.
  one.RunScript("BEGIN");
  one.Run(
      "SELECT vintok.add_reads(ARRAY[$1::bigint], '{2}', ARRAY[$2::bytea])",
      {hub::HubValue::Text(std::to_string(first)), hub::HubValue::Bytes(entry(2, first, 1).bytes)});
  hub::ShipRecords(two, {entry(2, first, 2)});
  std::vector<hub::HubRead> seen = hub::ReadHubSince(board, places);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].station, "station2");
  one.RunScript("COMMIT");

  seen = hub::ReadHubSince(board, places);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].station, "station1");
  EXPECT_EQ(seen[0].entry.read.startNumText, "1");
  EXPECT_LT(seen[0].id, hub::ReadHub(board, 0).back().id);

  const uint64_t next = first + readout::ArchiveRecord(NumberedRead(1)).size();
  const uint64_t last = next + entry(3, 0, 3).bytes.size();
  hub::ShipRecords(one, {entry(3, next, 3), entry(4, last, 4)});
  seen = hub::ReadHubSince(board, places, 1);  // a part at a time
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].entry.read.startNumText, "3");
  seen = hub::ReadHubSince(board, places);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].entry.read.startNumText, "4");
  EXPECT_TRUE(hub::ReadHubSince(board, places).empty());
  EXPECT_EQ(places,
            (hub::HubPlaces{{"station1", last + entry(4, 0, 4).bytes.size()}, {"station2", next}}));
}

TEST(SyncCommandLine, MistakesDoNothingAndSayWhat) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--station", "a", "x.csv"}, "no hub given (--hub CONNINFO)"},
      {{"--hub", "dbname=event", "x.csv"}, "no station given (--station NAME)"},
      {{"--hub", "dbname=event", "--station", "finish 1", "x.csv"},
       "'finish 1' cannot name a station: 1 to 64 letters, digits, '.', '_', '-'"},
      {{"--hub", "dbname=event", "--station", "a"}, "no archive given"},
      {{"--hub", "dbname=event", "--station", "a", "x.csv", "y.csv"},
       "one archive at a time (x.csv, y.csv)"},
      {{"--hub", "dbname=event", "--station", "a", "x.csv", "--retry-max", "0"},
       "--retry-max takes seconds from 0.1 to 3600, not '0'"},
      {{"--hub", "dbname=event", "--station", "a", "x.csv", "--retry-max", "1", "--retry-max", "2"},
       "--retry-max given twice"},
      {{"--hub", "dbname=event", "--station"}, "--station needs a value"},
      {{"--hub", "dbname=event", "--init", "--station", "a"},
       "--init makes the hub's schema and stores the event's data; start the sync of a station "
       "on its own"},
      {{"--hub", "dbname=event", "--station", "a", "x.csv", "--start-list", "s.csv"},
       "the start list and the class rules are stored with --init; a station takes them from the "
       "hub"},
      {{"--hub", "dbname=event", "--station", "a", "x.csv", "--fast"}, "unknown option --fast"},
  };
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  const std::atomic<bool> never{false};
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunSyncTool(c.args, disk, clock, out, err, never), kNothingDone);
    EXPECT_TRUE(err.str().starts_with("vintok-sync: " + c.said + "\nUsage: vintok-sync --hub"))
        << err.str();
    EXPECT_EQ(out.str(), "");
  }
  std::ostringstream out, err;
  EXPECT_EQ(RunSyncTool({"--help"}, disk, clock, out, err, never), kDone);
  EXPECT_TRUE(out.str().starts_with("Usage: vintok-sync --hub CONNINFO --station NAME ARCHIVE"));

  // A hub that is not there refuses --init at once: the organiser is at the
  // keyboard.
  EXPECT_EQ(
      RunSyncTool({"--hub", "host=/nonexistent port=1", "--init"}, disk, clock, out, err, never),
      kNothingDone);
  EXPECT_NE(err.str().find("vintok-sync: the hub does not answer: connection to server on socket "
                           "\"/nonexistent/.s.PGSQL.1\" failed: No such file or directory"),
            std::string::npos)
      << err.str();
}

// A mistyped archive path ends the sync before it asks anything of the hub
// (this one does not exist): a folder that does not exist at once, a missing
// archive when the sync ships once, a folder in the archive's place.
TEST(SyncCommandLine, AMistypedArchivePathIsAnErrorNamingIt) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.csv"));
  struct Case {
    std::string archive;
    bool once;
    std::string said;
  } cases[] = {
      {dir.File("typo/ibutton.reads.csv"), false,
       "the folder " + dir.File("typo") + " of " + dir.File("typo/ibutton.reads.csv") +
           " does not exist; nothing shipped"},
      {dir.File("typo/ibutton.reads.csv"), true,
       "the folder " + dir.File("typo") + " of " + dir.File("typo/ibutton.reads.csv") +
           " does not exist; nothing shipped"},
      {dir.File("ibutton.raeds.csv"), true,
       dir.File("ibutton.raeds.csv") + " does not exist; nothing shipped"},
      {dir.File("folder.csv"), false,
       dir.File("folder.csv") + " is a folder, not an archive; nothing shipped"},
  };
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  const std::atomic<bool> never{false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::vector<std::string> args{"--hub", "host=/nonexistent port=1", "--station", "finish-1",
                                  c.archive};
    if (c.once) args.push_back("--once");
    std::ostringstream out, err;
    EXPECT_EQ(RunSyncTool(args, disk, clock, out, err, never), kNothingDone);
    EXPECT_EQ(err.str(), "vintok-sync: station finish-1: " + c.said + "\n");
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace vintok::sync
