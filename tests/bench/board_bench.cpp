// The finish board under a championship's load, on the loopback address:
// vintok-board started on an archive of earlier reads and a start list of
// every competitor in ten classes, a few hundred phones holding live
// connections while one read lands every second (each read ranks the event
// and makes the ResultList again), and the page, the JSON and the ResultList
// fetched ten times a second besides, packed as a browser asks. Prints
// whether every client saw every read, the bytes a client got per read, how
// long a read took to reach them, the page's response times and the board's
// memory. The clients come from several loopback addresses, as phones do,
// each within the board's limit per address.
//
// Usage: board_bench [CLIENTS [READS [READS_BEFORE]]]  (300, 30, 300)
// VINTOK_BOARD names another vintok-board to measure (a release build).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "http_client.h"
#include "readout/readout_archive.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vintok::testing::Connection;

constexpr int32_t kStart = 1340092800;  // 10:00:00 at the worked event, on the boxes' clock

std::string Record(int startNumber) {
  vintok::readout::ArchivedRead read;
  read.pcTime = "2012-06-19 12:00:00";
  read.startNumText = read.fobNumText = std::to_string(startNumber);
  read.slots.fill(-1);
  read.slots[0] = kStart;
  read.slots[1] = kStart + 600;
  read.slots[2] = kStart + 1300;
  // Run times spread over the class, so that a new read lands anywhere in it.
  read.slots[31] = kStart + 2000 + startNumber * 7919 % 1000;
  return vintok::readout::ArchiveRecord(read);
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

std::string Figures(const std::vector<double>& ms) {
  char text[160];
  std::snprintf(text, sizeof text, "p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu)",
                Percentile(ms, 0.5), Percentile(ms, 0.99),
                ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()), ms.size());
  return text;
}

// The processor time the process has used, user and system, in seconds.
double CpuSeconds(pid_t pid) {
  const std::string text = vintok::testing::ReadBytes("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int at = 3; fields >> field && at <= 15; ++at)
    if (at >= 14) ticks += std::stod(field);  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long StatusKib(pid_t pid, const char* field) {
  std::istringstream status(vintok::testing::ReadBytes("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// One phone: its live stream, the newest board version it has seen, and
// what it received once it had the board.
struct Phone {
  Connection connection;
  std::string unread;
  int version = 0;
  size_t readsShown = 0;
  size_t bytesSinceBoard = 0;
};

constexpr int kPhonesPerAddress = 20;

}  // namespace

int main(int argc, char* argv[]) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 300;
  const int reads = argc > 2 ? std::atoi(argv[2]) : 30;
  const int before = argc > 3 ? std::atoi(argv[3]) : 300;
  signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("board_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string archive = (dir / "ibutton.reads.csv").string();
  std::string text = vintok::readout::ArchiveHeader();
  for (int n = 1; n <= before; ++n) text += Record(n);
  Append(archive, text);
  const std::string startList = (dir / "start-list.csv").string();
  std::string competitors = "Start number;Family name;Given name;Club;Class\r\n";
  for (int n = 1; n <= before + reads; ++n)
    competitors += std::to_string(n) + ";Family" + std::to_string(n) + ";Given;Club " +
                   std::to_string(n % 40) + ";Class " + std::to_string(n % 10) + "\r\n";
  Append(startList, competitors);

  // The board, its standard output read for the address it serves.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string ini = std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini";
  const char* program =
      std::getenv("VINTOK_BOARD") ? std::getenv("VINTOK_BOARD") : VINTOK_BOARD_PROGRAM;
  std::vector<std::string> args = {program,        archive,   "--ini",    ini,
                                   "--start-list", startList, "--listen", "127.0.0.1:0"};
  std::vector<char*> argvBoard;
  for (std::string& arg : args) argvBoard.push_back(arg.data());
  argvBoard.push_back(nullptr);
  pid_t board = 0;
  if (posix_spawn(&board, program, &actions, nullptr, argvBoard.data(), environ) != 0) {
    std::fprintf(stderr, "board_bench: cannot start %s\n", program);
    return 1;
  }
  close(pipeFds[1]);
  std::string started;
  std::smatch found;
  const std::regex address("http://127\\.0\\.0\\.1:([0-9]+)/");
  while (!std::regex_search(started, found, address)) {
    char buffer[256];
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) {
      std::fprintf(stderr, "board_bench: the board did not start\n");
      return 1;
    }
    started.append(buffer, static_cast<size_t>(got));
  }
  const auto port = static_cast<uint16_t>(std::stoi(found[1]));

  std::vector<Phone> phones;
  phones.reserve(static_cast<size_t>(clients));
  for (int i = 0; i < clients; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i / kPhonesPerAddress);
    phones.push_back({Connection(port, 0, from.c_str()), "", 0, 0, 0});
    // HTTP/1.0: the stream comes unchunked, one event after the other.
    phones.back().connection.Send("GET /events HTTP/1.0\r\nHost: board\r\n\r\n");
  }

  // The page, the JSON and the ResultList, ten times a second, each on a new
  // connection as a phone opening the page (or a results site) would.
  std::atomic<bool> loading{true};
  std::vector<double> pageMs;
  int pageFailures = 0;
  std::thread pageLoads([&] {
    for (int i = 0; loading; ++i) {
      const auto began = Clock::now();
      const char* paths[] = {"/", "/api/board", "/results.xml"};
      const std::string answer = vintok::testing::Exchange(
          port, std::string("GET ") + paths[i % 3] +
                    " HTTP/1.1\r\nHost: board\r\nAccept-Encoding: gzip, deflate, br\r\n"
                    "Connection: close\r\n\r\n");
      pageMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
      if (!answer.starts_with("HTTP/1.1 200 OK")) ++pageFailures;
      std::this_thread::sleep_for(100ms);
    }
  });

  std::vector<pollfd> waiting;
  for (Phone& phone : phones) waiting.push_back({phone.connection.Fd(), POLLIN, 0});
  std::map<int, Clock::time_point> landed;  // board version -> when its read was appended
  std::vector<double> seenMs;
  const auto takeIn = [&](Clock::duration forHowLong) {
    const auto until = Clock::now() + forHowLong;
    while (Clock::now() < until) {
      if (poll(waiting.data(), waiting.size(), 20) <= 0) continue;
      for (size_t i = 0; i < phones.size(); ++i) {
        if ((waiting[i].revents & POLLIN) == 0) continue;
        char buffer[65536];
        const ssize_t got = recv(waiting[i].fd, buffer, sizeof buffer, 0);
        if (got <= 0) continue;
        Phone& phone = phones[i];
        phone.unread.append(buffer, static_cast<size_t>(got));
        phone.bytesSinceBoard += static_cast<size_t>(got);
        size_t end;
        while ((end = phone.unread.find("\n\n")) != std::string::npos) {
          const std::string event = phone.unread.substr(0, end);
          phone.unread.erase(0, end + 2);
          // The whole board, or a change to it ("event: change"); each ends
          // with its version: ...,"version":N}
          const bool change = event.starts_with("event: change\n");
          const size_t version = event.rfind("\"version\":");
          if (!event.starts_with("data: ") && event.find("\ndata: ") == std::string::npos) continue;
          if (version == std::string::npos) continue;
          phone.version = std::atoi(event.c_str() + version + 10);
          if (!change) phone.readsShown = 0;
          for (size_t at = 0; (at = event.find("\"pcTime\":", at)) != std::string::npos; ++at)
            ++phone.readsShown;
          if (const auto at = landed.find(phone.version); at != landed.end())
            seenMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - at->second).count());
        }
      }
    }
  };

  takeIn(2s);  // every phone has its first board
  const int firstVersion = phones.front().version;
  for (Phone& phone : phones) phone.bytesSinceBoard = 0;
  const double cpuBefore = CpuSeconds(board);
  for (int n = 1; n <= reads; ++n) {
    landed[firstVersion + n] = Clock::now();
    Append(archive, Record(before + n));
    takeIn(1s);
  }
  takeIn(2s);
  loading = false;
  pageLoads.join();

  const int lastVersion = firstVersion + reads;
  int complete = 0;
  for (const Phone& phone : phones)
    if (phone.version == lastVersion && phone.readsShown == static_cast<size_t>(before + reads))
      ++complete;
  const double cpu = CpuSeconds(board) - cpuBefore;
  size_t bytes = 0;
  for (const Phone& phone : phones) bytes += phone.bytesSinceBoard;
  const long peakKib = StatusKib(board, "VmHWM:");
  const long nowKib = StatusKib(board, "VmRSS:");
  kill(board, SIGTERM);
  int status = 0;
  waitpid(board, &status, 0);
  std::filesystem::remove_all(dir);

  std::printf("board_bench: %d live clients, %d reads one a second, %d reads before\n", clients,
              reads, before);
  std::printf("clients that saw every read: %d of %d\n", complete, clients);
  std::printf("bytes per read per client: %.0f\n", static_cast<double>(bytes) / reads / clients);
  std::printf("a read reaching a client: %s\n", Figures(seenMs).c_str());
  std::printf("page, JSON and ResultList response: %s, %d failed\n", Figures(pageMs).c_str(),
              pageFailures);
  std::printf("board processor time per read (all its threads): %.1f ms\n", cpu * 1000 / reads);
  std::printf("board memory: peak %.1f MiB, at the end %.1f MiB\n", peakKib / 1024.0,
              nowKib / 1024.0);
  std::printf("board exit status after SIGTERM: %d\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return complete == clients ? 0 : 1;
}
