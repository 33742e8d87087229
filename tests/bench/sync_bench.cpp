// What the hub costs: the records per second vintok-sync ships when it
// catches up after an outage, and the delay from a station's append to a
// board that listens on the hub. Starts a PostgreSQL cluster of its own.
//
//   sync_bench [records to catch up] [appends timed]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "hub/hub_reads.h"
#include "hub/hub_schema.h"
#include "numbered_read.h"
#include "readout/append_file.h"
#include "readout/readout_archive.h"
#include "test_cluster.h"
#include "vintok-sync/sync_tool.h"

using namespace vintok;
using Clock = std::chrono::steady_clock;
using testing::NumberedRead;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char* argv[]) {
  const int backlog = argc > 1 ? std::stoi(argv[1]) : 20000;
  const int timed = argc > 2 ? std::stoi(argv[2]) : 200;
  testing::TestCluster cluster;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  {
    hub::HubConnection admin(cluster.Conninfo(), clock);
    hub::InitHub(admin);
    // A station writes only under its login's name.
    admin.RunScript("CREATE ROLE bench LOGIN PASSWORD 'bench' IN ROLE vintok_station");
  }
  const std::string station = cluster.Conninfo("bench", "bench");
  char folder[] = "/tmp/vintok-sync-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string archive = std::string(folder) + "/ibutton.reads.csv";
  disk::DiskFileSystem disk;
  std::string bytes = readout::ArchiveHeader();
  for (int n = 1; n <= backlog; ++n) bytes += readout::ArchiveRecord(NumberedRead(n));
  (void)disk::ReplaceWholeFile(disk, archive, bytes);

  const std::vector<std::string> once{"--hub", station, "--station", "bench", archive, "--once"};
  std::ostringstream out, err;
  std::atomic<bool> stop{false};
  const Clock::time_point begin = Clock::now();
  sync::RunSyncTool(once, disk, clock, out, err, stop);
  const double seconds = Ms(Clock::now() - begin) / 1000;
  std::printf("catch-up: %d records in %.2f s, %.0f records/s\n", backlog, seconds,
              backlog / seconds);

  // A sync following the archive, a board listening, a station appending
  // one read every 20 ms.
  std::thread follower([&] {
    std::ostringstream o, e;
    sync::RunSyncTool({"--hub", station, "--station", "bench", archive}, disk, clock, o, e, stop);
  });
  hub::HubConnection board(cluster.Conninfo(), clock);
  hub::ListenForReads(board);
  std::vector<double> delays;
  for (int n = 1; n <= timed; ++n) {
    (void)readout::AppendBlock(disk, clock, archive, readout::ArchiveHeader(),
                               readout::ArchiveRecord(NumberedRead(backlog + n)));
    const Clock::time_point appended = Clock::now();
    if (!hub::WaitForReads(board, std::chrono::milliseconds(5000))) {
      std::printf("no notification within 5 s\n");
      break;
    }
    delays.push_back(Ms(Clock::now() - appended));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  follower.join();
  std::sort(delays.begin(), delays.end());
  if (!delays.empty())
    std::printf(
        "append to board: %zu appends, median %.1f ms, 99th percentile %.1f ms, max %.1f ms\n",
        delays.size(), delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back());
  std::filesystem::remove_all(folder);
  return 0;
}
