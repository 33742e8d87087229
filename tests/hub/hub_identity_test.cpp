// Each station writes only as itself, against a real PostgreSQL started by
// the test: every forgery a station's or the board's login could try is
// refused by the server, a record at a place the hub holds with other bytes
// is refused naming both, and a hub made by the earlier schema is brought
// up to date in place with every read kept byte for byte.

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
#include "hub/hub_reads.h"
#include "hub/hub_schema.h"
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
using testing::NumberedRead;
using testing::ReadBytes;

// The hub's rows, every column in its text form, in id order: what an
// upgrade must keep exactly.
std::vector<std::string> AllRows(HubConnection& hub, const std::string& table) {
  const hub::HubRows rows =
      hub.Run("SELECT id, station, archive_offset, archive_line, record, received FROM " + table +
              " ORDER BY id");
  std::vector<std::string> result;
  for (int i = 0; i < rows.Count(); ++i) {
    std::string row;
    for (int column = 0; column < 6; ++column) row += rows.Text(i, column) + "|";
    result.push_back(row);
  }
  return result;
}

// A record as the hub's refusals show it: on one line.
std::string RecordText(std::string bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return bytes;
}

class HubIdentityTest : public ::testing::Test {
 protected:
  void Append(const std::string& path, const readout::ArchivedRead& read) {
    (void)readout::AppendBlock(disk_, clock_, path, readout::ArchiveHeader(),
                               readout::ArchiveRecord(read));
  }
  int SyncOnce(const std::string& station, const std::string& password, const std::string& archive,
               std::string* said = nullptr) {
    std::ostringstream out, err;
    const std::atomic<bool> never{false};
    const int status = RunSyncTool(
        {"--hub", cluster_.Conninfo(station, password), "--station", station, archive, "--once"},
        disk_, clock_, out, err, never);
    if (said != nullptr) *said = out.str() + err.str();
    return status;
  }

  testing::TestCluster cluster_;
  testing::TempDir dir_;
  disk::DiskFileSystem disk_;
  vintok::testing::FixedClock clock_{vintok::testing::FixedClock::Waits::Real};
};

TEST_F(HubIdentityTest, EveryForgeryIsRefusedByTheServer) {
  testing::InitEventHub(cluster_);
  HubConnection admin(cluster_.Conninfo(), clock_);
  HubConnection one(cluster_.Conninfo("station1", "one"), clock_);
  HubConnection board(cluster_.Conninfo("board", "board"), clock_);
  const std::string claim = std::to_string(hub::kLockClass) + ", hashtext('station2')";
  struct Case {
    HubConnection* as;
    std::string sql, refusal;
  } cases[] = {
      // Rows in another station's name, straight into the table.
      {&one,
       "INSERT INTO vintok.read (station, archive_offset, archive_line, record)"
       " VALUES ('station2', 85, 2, 'x')",
       "permission denied for table read"},
      // A station's claim taken by another login, through the function or
      // around it.
      {&board, "SELECT vintok.claim_station()", "permission denied for function claim_station"},
      {&board, "SELECT pg_try_advisory_lock(" + claim + ")",
       "permission denied for function pg_try_advisory_lock"},
      {&one, "SELECT pg_advisory_lock(" + claim + ")",
       "permission denied for function pg_advisory_lock"},
      {&board, "SELECT pg_advisory_lock_shared(" + claim + ")",
       "permission denied for function pg_advisory_lock_shared"},
      {&board, "SELECT vintok.add_reads('{85}', '{2}', '{x}')",
       "permission denied for function add_reads"},
      // Nothing of their own: no tables, temporary or not, no schema.
      {&one, "CREATE TEMP TABLE mine (x integer)",
       "permission denied to create temporary tables in database \"postgres\""},
      {&board, "CREATE TEMP TABLE mine (x integer)",
       "permission denied to create temporary tables in database \"postgres\""},
      {&one, "CREATE TABLE public.mine (x integer)", "permission denied for schema public"},
      {&board, "CREATE TABLE vintok.mine (x integer)", "permission denied for schema vintok"},
      {&one, "CREATE SCHEMA mine", "permission denied for database postgres"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      c.as->Run(c.sql);
      ADD_FAILURE() << "not refused";
    } catch (const HubError& refusal) {
      EXPECT_EQ(refusal.what(), c.refusal);
      EXPECT_EQ(refusal.WhatKind(), HubError::Kind::Refused);
    }
  }

  // What station1 adds is station1's, whatever it meant; station2's own
  // reads then reach the hub in full.
  one.Run("SELECT vintok.add_reads('{85}', '{2}', '{x}')");
  EXPECT_EQ(admin.Run("SELECT string_agg(station, ',') FROM vintok.read").Text(0, 0), "station1");
  const std::string archive = dir_.File("station2.reads.csv");
  Append(archive, NumberedRead(1));
  Append(archive, NumberedRead(2));
  std::string said;
  EXPECT_EQ(SyncOnce("station2", "two", archive, &said), kDone);
  EXPECT_EQ(said, "vintok-sync: station station2: 2 records shipped, 2 in the hub\n");

  // Each station claims only itself, once.
  HubConnection two(cluster_.Conninfo("station2", "two"), clock_);
  HubConnection oneAgain(cluster_.Conninfo("station1", "one"), clock_);
  EXPECT_TRUE(hub::ClaimStation(one));
  EXPECT_TRUE(hub::ClaimStation(two));
  EXPECT_FALSE(hub::ClaimStation(oneAgain));

  // A login that is no station's cannot add reads through the function
  // either, even when granted it by mistake.
  admin.RunScript(
      "CREATE ROLE stranger LOGIN PASSWORD 'three';"
      "GRANT USAGE ON SCHEMA vintok TO stranger;"
      "GRANT EXECUTE ON FUNCTION vintok.add_reads(bigint[], integer[], bytea[]) TO stranger");
  HubConnection stranger(cluster_.Conninfo("stranger", "three"), clock_);
  try {
    stranger.Run("SELECT vintok.add_reads('{85}', '{2}', '{x}')");
    ADD_FAILURE() << "not refused";
  } catch (const HubError& refusal) {
    EXPECT_STREQ(refusal.what(),
                 "the login stranger is no station (not in the role vintok_station)");
  }

  // A sync started under another station's name ships nothing.
  std::ostringstream out, err;
  const std::atomic<bool> never{false};
  EXPECT_EQ(RunSyncTool({"--hub", cluster_.Conninfo("station1", "one"), "--station", "station2",
                         archive, "--once"},
                        disk_, clock_, out, err, never),
            kNothingDone);
  EXPECT_EQ(err.str(),
            "vintok-sync: station station2: the hub knows this login as 'station1', and a station "
            "ships only under its login's name; nothing is shipped\n");
  EXPECT_EQ(admin.Run("SELECT count(*) FROM vintok.read").Number(0, 0), 3);

  // The hub's objects belong to a role that is no superuser and cannot log in.
  const hub::HubRows owner = admin.Run(
      "SELECT r.rolname, r.rolsuper, r.rolcanlogin FROM pg_namespace n"
      " JOIN pg_roles r ON r.oid = n.nspowner WHERE n.nspname = 'vintok'");
  EXPECT_EQ(owner.Text(0, 0) + owner.Text(0, 1) + owner.Text(0, 2), "vintok_ownerff");
  EXPECT_EQ(
      admin
          .Run("SELECT (SELECT count(*) FROM pg_class WHERE relnamespace = 'vintok'::regnamespace"
               " AND relowner <> 'vintok_owner'::regrole) + (SELECT count(*) FROM pg_proc"
               " WHERE pronamespace = 'vintok'::regnamespace"
               " AND proowner <> 'vintok_owner'::regrole)")
          .Number(0, 0),
      0);
}

// A place the hub holds is never taken over: the same record again changes
// nothing, another record there is refused naming both, and nothing else of
// the same call is added; a running sync that meets one stops.
TEST_F(HubIdentityTest, ARecordAtAPlaceTheHubHoldsWithOtherBytesIsRefusedNamingBoth) {
  testing::InitEventHub(cluster_);
  const std::string archive = dir_.File("station1.reads.csv");
  Append(archive, NumberedRead(1));
  Append(archive, NumberedRead(2));
  ASSERT_EQ(SyncOnce("station1", "one", archive), kDone);
  HubConnection admin(cluster_.Conninfo(), clock_);
  HubConnection one(cluster_.Conninfo("station1", "one"), clock_);
  const std::vector<std::string> before = AllRows(admin, "vintok.read");

  std::vector<readout::ArchiveEntry> entries = readout::ParseArchive(ReadBytes(archive)).reads;
  ASSERT_EQ(entries.size(), 2u);
  hub::ShipRecords(one, entries);
  EXPECT_EQ(AllRows(admin, "vintok.read"), before);

  const readout::ArchiveEntry next{4, entries[1].offset + entries[1].bytes.size(),
                                   readout::ArchiveRecord(NumberedRead(3)), NumberedRead(3)};
  readout::ArchiveEntry other = entries[1];
  other.bytes = readout::ArchiveRecord(NumberedRead(9));
  try {
    hub::ShipRecords(one, {next, other});
    ADD_FAILURE() << "not refused";
  } catch (const HubError& refusal) {
    EXPECT_EQ(refusal.Code(), hub::kRecordClash);
    EXPECT_EQ(refusal.what(), "the hub holds another record of station station1 at byte " +
                                  std::to_string(entries[1].offset) + ": line 3 \"" +
                                  RecordText(entries[1].bytes) + "\" in the hub, line 3 \"" +
                                  RecordText(other.bytes) + "\" sent");
  }
  EXPECT_EQ(AllRows(admin, "vintok.read"), before);

  // The same for a running sync: a row put at its next place behind its
  // back (here by the organiser) stops it.
  const std::string log = dir_.File("sync.log");
  testing::SyncProcess sync(
      {"--hub", cluster_.Conninfo("station1", "one"), "--station", "station1", archive}, log);
  std::this_thread::sleep_for(1s);
  admin.Run(
      "INSERT INTO vintok.read (station, archive_offset, archive_line, record)"
      " VALUES ('station1', $1, 4, $2)",
      {hub::HubValue::Text(std::to_string(next.offset)),
       hub::HubValue::Bytes(readout::ArchiveRecord(NumberedRead(8)))});
  Append(archive, NumberedRead(3));
  EXPECT_EQ(sync.Wait(), kArchiveDiffers);
  EXPECT_EQ(ReadBytes(log),
            "vintok-sync: station station1: the hub refused: the hub holds another "
            "record of station station1 at byte " +
                std::to_string(next.offset) + ": line 4 \"" +
                RecordText(readout::ArchiveRecord(NumberedRead(8))) + "\" in the hub, line 4 \"" +
                RecordText(next.bytes) + "\" sent; nothing more is shipped from " + archive + "\n");
}

// A hub made by the earlier schema (its SQL kept as a fixture), with rows
// under names that are no login's, is brought up to date by --init in
// place: every row kept byte for byte, ids and times included, and the
// stations carry on where they got to.
TEST_F(HubIdentityTest, InitUpgradesAnEarlierHubKeepingEveryRead) {
  HubConnection admin(cluster_.Conninfo(), clock_);
  admin.RunScript(ReadBytes(std::string(VINTOK_TEST_DATA_DIR) + "/hub/version1_hub.sql"));
  admin.RunScript(
      "CREATE ROLE station1 LOGIN PASSWORD 'one' IN ROLE vintok_station;"
      "CREATE ROLE board LOGIN PASSWORD 'board' IN ROLE vintok_board;");
  const std::string archive = dir_.File("station1.reads.csv");
  for (int n = 1; n <= 3; ++n) Append(archive, NumberedRead(n));
  {
    // As the earlier sync shipped: straight into the table, any name.
    HubConnection one(cluster_.Conninfo("station1", "one"), clock_);
    for (const readout::ArchiveEntry& entry : readout::ParseArchive(ReadBytes(archive)).reads)
      one.Run(
          "INSERT INTO vintok_read (station, archive_offset, archive_line, record)"
          " VALUES ('station1', $1, $2, $3)",
          {hub::HubValue::Text(std::to_string(entry.offset)),
           hub::HubValue::Text(std::to_string(entry.line)), hub::HubValue::Bytes(entry.bytes)});
    one.Run(
        "INSERT INTO vintok_read (station, archive_offset, archive_line, record)"
        " VALUES ('finish-2', 85, 2, $1)",
        {hub::HubValue::Bytes(std::string("2012-06-19 11:30:10,\xff\t\"a\r\nb\"\r\n"))});
  }
  const std::vector<std::string> before = AllRows(admin, "public.vintok_read");
  ASSERT_EQ(before.size(), 4u);

  std::ostringstream out, err;
  const std::atomic<bool> never{false};
  EXPECT_EQ(RunSyncTool({"--hub", cluster_.Conninfo(), "--init"}, disk_, clock_, out, err, never),
            kDone);
  EXPECT_EQ(out.str() + err.str(), "vintok-sync: the hub's schema is now at version 3\n");
  EXPECT_EQ(AllRows(admin, "vintok.read"), before);
  EXPECT_EQ(admin.Run("SELECT string_agg(file, ',' ORDER BY version) FROM vintok.schema_version")
                .Text(0, 0),
            "001_station_reads.sql,002_station_identity.sql,003_event_data_and_stations.sql");
  EXPECT_EQ(admin.Run("SELECT to_regclass('public.vintok_read') IS NULL").Text(0, 0), "t");
  EXPECT_EQ(hub::InitHub(admin), std::vector<int>{});

  // The station carries on where it got to, the board hears of it, and
  // the earlier writes' ways are closed.
  HubConnection board(cluster_.Conninfo("board", "board"), clock_);
  hub::ListenForReads(board);
  Append(archive, NumberedRead(4));
  std::string said;
  EXPECT_EQ(SyncOnce("station1", "one", archive, &said), kDone);
  EXPECT_EQ(said, "vintok-sync: station station1: 1 records shipped, 4 in the hub\n");
  EXPECT_TRUE(hub::WaitForReads(board, 5000ms));
  const std::vector<hub::HubRead> reads = hub::ReadHub(board, 0);
  ASSERT_EQ(reads.size(), 4u);  // the finish-2 row is no read: kept, not shown
  EXPECT_EQ(reads.back().entry.bytes, readout::ArchiveRecord(NumberedRead(4)));
  HubConnection one(cluster_.Conninfo("station1", "one"), clock_);
  EXPECT_THROW(one.Run("INSERT INTO vintok.read (station, archive_offset, archive_line, record)"
                       " VALUES ('finish-2', 9999, 3, 'x')"),
               HubError);
}

}  // namespace
}  // namespace vintok::sync
