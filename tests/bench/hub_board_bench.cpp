// The delay an organiser sees: from a station's archive append to the
// board's live stream (server-sent event), through vintok-sync, the hub and
// vintok-board --hub, all real processes, two stations taking turns. Starts
// a PostgreSQL cluster of its own. The hub holds a third station's reads
// from the start (100,000 unless told), and the board's memory at its peak
// is printed too.
//
//   hub_board_bench [appends] [pause between appends, ms] [reads in the hub first]
//
// VINTOK_BOARD names another vintok-board to measure (a release build).

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board_process.h"
#include "disk/disk_file_system.h"
#include "event_hub.h"
#include "file_bytes.h"
#include "fixed_clock.h"
#include "http_client.h"
#include "hub/hub_connection.h"
#include "hub/hub_reads.h"
#include "hub/hub_schema.h"
#include "numbered_read.h"
#include "readout/append_file.h"
#include "readout/readout_archive.h"
#include "sync_process.h"
#include "test_cluster.h"

using namespace vintok;
namespace vt = vintok::testing;
using Clock = std::chrono::steady_clock;

namespace {

// `count` reads of the station "earlier" put into the hub at once, as a
// station that shipped them before the board started would have.
void Preload(const vt::TestCluster& cluster, clock::Clock& clock, int count) {
  hub::HubConnection admin(cluster.Conninfo(), clock);
  uint64_t offset = readout::ArchiveHeader().size();
  for (int first = 1; first <= count; first += 1000) {
    std::string offsets, lines, records;
    for (int n = first; n < first + 1000 && n <= count; ++n) {
      const std::string record = readout::ArchiveRecord(vt::NumberedRead(100000 + n));
      const std::string comma = n == first ? "" : ",";
      offsets += comma + std::to_string(offset);
      lines += comma + std::to_string(n + 1);
      std::string hex;
      for (const unsigned char c : record) {
        static const char* digits = "0123456789abcdef";
        hex += {digits[c >> 4], digits[c & 15]};
      }
      records += comma + "\"\\\\x" + hex + "\"";
      offset += record.size();
    }
    admin.Run(
        "INSERT INTO vintok.read (station, archive_offset, archive_line, record)"
        " SELECT 'earlier', o, l, r FROM unnest($1::bigint[], $2::integer[], $3::bytea[])"
        " AS t(o, l, r)",
        {hub::HubValue::Text("{" + offsets + "}"), hub::HubValue::Text("{" + lines + "}"),
         hub::HubValue::Text("{" + records + "}")});
  }
}

// The most memory the process has used (VmHWM), or what it uses now
// (VmRSS), in MiB.
double MemoryMiB(pid_t pid, const std::string& field = "VmHWM:") {
  std::istringstream status(vt::ReadBytes("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024;
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int appends = argc > 1 ? std::stoi(argv[1]) : 300;
  const int pauseMs = argc > 2 ? std::stoi(argv[2]) : 30;
  const int preloaded = argc > 3 ? std::stoi(argv[3]) : 100000;
  vt::TestCluster cluster;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  vt::InitEventHub(cluster);
  Preload(cluster, clock, preloaded);
  {
    // What each wake-up of the board costs the hub: a look past every
    // station's place, with nothing new.
    hub::HubConnection follower(cluster.Conninfo("board", "board"), clock);
    hub::HubPlaces places;
    while (!hub::ReadHubSince(follower, places).empty()) {
    }
    std::vector<double> looks;
    for (int i = 0; i < 21; ++i) {
      const Clock::time_point begin = Clock::now();
      (void)hub::ReadHubSince(follower, places);
      looks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(looks.begin(), looks.end());
    std::printf("a look past every station's place with %d reads in the hub: median %.2f ms\n",
                preloaded, looks[looks.size() / 2]);
  }
  char folder[] = "/tmp/vintok-hub-board-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const auto file = [&](const std::string& name) { return std::string(folder) + "/" + name; };
  disk::DiskFileSystem disk;
  std::vector<std::string> archives;
  std::vector<std::unique_ptr<vt::SyncProcess>> syncs;
  for (const auto& [station, password] :
       {std::pair{"station1", "one"}, std::pair{"station2", "two"}}) {
    std::filesystem::create_directory(file(station));
    archives.push_back(file(std::string(station) + "/ibutton.reads.csv"));
    syncs.push_back(std::make_unique<vt::SyncProcess>(
        std::vector<std::string>{"--hub", cluster.Conninfo(station, password), "--station", station,
                                 archives.back()},
        file(std::string(station) + ".log")));
  }
  // VINTOK_BOARD names another vintok-board to measure (a release build).
  const char* program =
      std::getenv("VINTOK_BOARD") != nullptr ? std::getenv("VINTOK_BOARD") : VINTOK_BOARD_PROGRAM;
  const Clock::time_point starting = Clock::now();
  vt::BoardProcess board(program,
                         {"--hub", cluster.Conninfo("board", "board"), "--ini",
                          std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini"},
                         file("board.log"));
  const double startSeconds = std::chrono::duration<double>(Clock::now() - starting).count();
  vt::Connection live(board.Port());
  live.Send("GET /events HTTP/1.0\r\nHost: board\r\n\r\n");
  // The whole board first, and nothing after it until a read comes.
  const std::string first =
      live.Receive(std::chrono::milliseconds(120000), [](const std::string& text) {
        return text.find("\r\n\r\n") != std::string::npos && text.ends_with("}\n\n");
      });
  std::printf(
      "the board served %d reads of the hub %.1f s after it was started; its whole board: %.1f "
      "MB\n",
      preloaded, startSeconds, first.size() / 1e6);

  std::vector<double> delays;
  for (int n = 1; n <= appends; ++n) {
    const std::string wanted = "\"startNumber\":\"" + std::to_string(n) + "\"";
    (void)readout::AppendBlock(disk, clock, archives[n % 2], readout::ArchiveHeader(),
                               readout::ArchiveRecord(vt::NumberedRead(n)));
    const Clock::time_point appended = Clock::now();
    const std::string got = live.Receive(
        std::chrono::milliseconds(5000),
        [&](const std::string& text) { return text.find(wanted) != std::string::npos; });
    if (got.find(wanted) == std::string::npos) {
      std::printf("start number %d not on the board within 5 s\n", n);
      break;
    }
    delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - appended).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  std::sort(delays.begin(), delays.end());
  if (!delays.empty())
    std::printf(
        "append to board (SSE, through vintok-sync and the hub): %zu appends at two stations, "
        "median %.1f ms, 99th percentile %.1f ms, max %.1f ms\n",
        delays.size(), delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back());
  std::printf("the board with %d reads in the hub first: at most %.0f MiB, at the end %.0f MiB\n",
              preloaded, MemoryMiB(board.Pid()), MemoryMiB(board.Pid(), "VmRSS:"));
  const bool all = delays.size() == static_cast<size_t>(appends);
  board.Stop();
  syncs.clear();
  std::filesystem::remove_all(folder);
  return all ? 0 : 1;
}
