// Two stations read 1,000 fobs each while their vintok-sync processes are
// killed at random 50 times and the hub's server is stopped and started in
// the middle: at the end every record of both archives is in the hub once,
// byte for byte, and nothing else is.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_hub.h"
#include "file_bytes.h"
#include "fixed_clock.h"
#include "forwarding_file_system.h"
#include "hub/hub_connection.h"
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
using testing::NumberedRead;

constexpr int kReads = 1000;
constexpr int kKills = 50;

// The disk without its flushes: the test is about the sync, not the disk.
class UnflushedDisk final : public testing::ForwardingFileSystem {
 public:
  std::error_code SyncFolder(const std::string&) override { return {}; }

 protected:
  std::unique_ptr<disk::File> WrapFile(const std::string&, disk::OpenMode,
                                       std::unique_ptr<disk::File> file) override {
    struct Unflushed final : testing::ForwardingFile {
      using ForwardingFile::ForwardingFile;
      std::error_code Sync() override { return {}; }
    };
    return std::make_unique<Unflushed>(std::move(file));
  }
};

TEST(HubKill, KilledSyncsAndAServerRestartLoseAndDoubleNothing) {
  testing::TestCluster cluster;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  testing::InitEventHub(cluster);
  testing::TempDir dir;
  const std::vector<std::string> stations{"station1", "station2"}, passwords{"one", "two"};
  std::vector<std::string> archives, logs;
  for (const std::string& station : stations) {
    archives.push_back(dir.File(station + ".reads.csv"));
    logs.push_back(dir.File(station + ".log"));
  }
  auto start = [&](size_t i) {
    return std::make_unique<testing::SyncProcess>(
        std::vector<std::string>{"--hub", cluster.Conninfo(stations[i], passwords[i]), "--station",
                                 stations[i], archives[i], "--retry-max", "0.3"},
        logs[i]);
  };

  std::atomic<int> written{0};
  std::vector<std::thread> readers;
  for (size_t i = 0; i < stations.size(); ++i)
    readers.emplace_back([&, i] {
      UnflushedDisk disk;
      for (int n = 1; n <= kReads; ++n) {
        (void)readout::AppendBlock(disk, clock, archives[i], readout::ArchiveHeader(),
                                   readout::ArchiveRecord(NumberedRead(n)));
        ++written;
        std::this_thread::sleep_for(8ms);
      }
    });

  std::vector<std::unique_ptr<testing::SyncProcess>> syncs;
  for (size_t i = 0; i < stations.size(); ++i) syncs.push_back(start(i));
  std::mt19937 random(std::random_device{}());
  for (int kill = 1; kill <= kKills; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
    const size_t i = random() % stations.size();
    syncs[i]->Kill();
    syncs[i] = start(i);
    if (kill == kKills / 2) {
      cluster.Stop();
      std::this_thread::sleep_for(300ms);
      cluster.Start();
    }
  }
  for (std::thread& reader : readers) reader.join();
  for (auto& sync : syncs) sync->Kill();

  hub::HubConnection admin(cluster.Conninfo(), clock);
  for (size_t i = 0; i < stations.size(); ++i) {
    SCOPED_TRACE(stations[i]);
    std::ostringstream out, err;
    const std::atomic<bool> never{false};
    disk::DiskFileSystem disk;
    EXPECT_EQ(RunSyncTool({"--hub", cluster.Conninfo(stations[i], passwords[i]), "--station",
                           stations[i], archives[i], "--once"},
                          disk, clock, out, err, never),
              kDone);
    EXPECT_EQ(err.str(), "");

    const readout::ArchiveContents archive = readout::ParseArchive(testing::ReadBytes(archives[i]));
    ASSERT_EQ(archive.reads.size(), static_cast<size_t>(kReads));
    const hub::HubRows rows = admin.Run(
        "SELECT archive_offset, archive_line, record FROM vintok.read WHERE station = $1"
        " ORDER BY archive_offset",
        {hub::HubValue::Text(stations[i])});
    ASSERT_EQ(rows.Count(), kReads);
    for (int r = 0; r < kReads; ++r) {
      const readout::ArchiveEntry& entry = archive.reads[static_cast<size_t>(r)];
      ASSERT_EQ(rows.Number(r, 0), static_cast<long long>(entry.offset));
      ASSERT_EQ(rows.Number(r, 1), entry.line);
      ASSERT_EQ(rows.Bytes(r, 2), entry.bytes);
    }
    // The kills said nothing but what a lost server says.
    const std::string log = testing::ReadBytes(logs[i]);
    EXPECT_EQ(log.find("no longer begins"), std::string::npos) << log;
    EXPECT_EQ(log.find("another vintok-sync"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace vintok::sync
