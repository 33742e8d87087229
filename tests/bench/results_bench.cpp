// What vintok-results costs for a large event: 1,000 competitors in 20
// classes, their reads spread over 3 stations' archives (some reads copied
// into two archives, some start numbers read twice). Prints the time of the
// whole tool (read the archives, evaluate every read, rank, write the text,
// the ResultList checked against the IOF schema and, built with Qt, the
// printed list as PDF, replace the files), and where it goes.
//
//   results_bench [repetitions]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "iof/iof_schema.h"
#include "vintok-results/results_tool.h"
#if VINTOK_WITH_PDF
#include "results_pdf/results_pdf.h"
#endif

using namespace vintok;
namespace fs = std::filesystem;

namespace {

constexpr int kCompetitors = 1000;
constexpr int kClasses = 20;
constexpr int64_t kDay = 1340064000;  // 2012-06-19, the sample event's day

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One archive record: start 10:00 plus a minute per start number (local,
// UTC+2), some of foxes 1..5, a finish; a few without a finish.
std::string Record(int number, int variant) {
  const int64_t start = kDay + 8 * 3600 + (number % 120) * 60;  // on the boxes' UTC clock
  std::vector<int64_t> slots(32, -1);
  slots[0] = start;
  int64_t at = start;
  for (int fox = 1; fox <= 5; ++fox) {
    if ((number + fox + variant) % 7 == 0) continue;
    at += 600 + (number * 37 + fox * 11) % 900;
    slots[static_cast<size_t>(fox)] = at;
  }
  if ((number + variant) % 53 != 0) slots[31] = at + 300 + number % 400;
  char pcTime[32];
  std::snprintf(pcTime, sizeof pcTime, "2012-06-19 %02d:%02d:%02d", 12 + variant, number % 60,
                number % 59);
  char rom[17];
  std::snprintf(rom, sizeof rom, "0C5A3E11%08X", number);
  std::string line = std::string(pcTime) + ",current," + std::to_string(number) + "," +
                     std::to_string(number + 100) + ",0,,," + rom;
  for (const int64_t slot : slots) line += "," + std::to_string(slot);
  return line + "\r\n";
}

double Millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  const int repetitions = argc > 1 ? std::max(1, std::stoi(argv[1])) : 10;
  const fs::path dir =
      fs::temp_directory_path() / ("vintok_results_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);

  Write(dir / "vintok.ini",
        "[Event]\r\nName=Bench\r\nTimeLimit=120\r\nDay=19\r\nMonth=6\r\nYear=2012\r\n"
        "OpenHour=9\r\nCloseHour=16\r\nUTCoffset=2\r\nStart1Fob=101\r\n[Control]\r\nStart=0\r\n"
        "Finish=31\r\n[FoxNumber]\r\nBox1=1\r\nBox2=2\r\nBox3=3\r\nBox4=4\r\nBox5=5\r\n"
        "[SiNumber]\r\nBox1=0\r\nBox2=0\r\nBox3=0\r\nBox4=0\r\nBox5=0\r\n");
  std::string startList = "Start;Family;Given;Club;Class\r\n";
  for (int n = 1; n <= kCompetitors; ++n) {
    startList += std::to_string(n) + ";Family" + std::to_string(n) + ";Given;Club " +
                 std::to_string(n % 37) + ";C" + std::to_string(n % kClasses) + "\r\n";
  }
  Write(dir / "start.csv", startList);
  std::string rules;
  for (int c = 0; c < kClasses; c += 2)
    rules += "[C" + std::to_string(c) + "]\r\nFoxes=1,2,3,5\r\n";
  Write(dir / "classes.ini", rules);

  const std::string header = [] {
    std::string h =
        "pc_time,edition,start_number,fob_number,override_on,override_hour,"
        "override_minute,registration";
    for (int s = 0; s < 32; ++s) h += ",slot" + std::to_string(s);
    return h + "\r\n";
  }();
  std::vector<std::string> archives(3, header);
  int records = 0;
  for (int n = 1; n <= kCompetitors; ++n) {
    archives[static_cast<size_t>(n % 3)] += Record(n, 0), ++records;
    if (n % 10 == 0)
      archives[static_cast<size_t>((n + 1) % 3)] += Record(n, 0), ++records;  // copied
    if (n % 25 == 0)
      archives[static_cast<size_t>((n + 2) % 3)] += Record(n, 1), ++records;  // re-read
  }
  std::vector<std::string> args = {
      "--ini",     (dir / "vintok.ini").string(),  "--start-list", (dir / "start.csv").string(),
      "--classes", (dir / "classes.ini").string(), "--xml",        (dir / "results.xml").string(),
      "--text",    (dir / "ranking.txt").string()};
  results::PdfMaker pdf;
  // The PDF drawn in memory, of every run: wall and processor time.
  std::vector<double> drawTimes, drawCpuTimes;
#if VINTOK_WITH_PDF
  pdf = [&drawTimes, &drawCpuTimes](const ranking::PrintedResults& printed) {
    const auto begin = std::chrono::steady_clock::now();
    const std::clock_t cpuBegin = std::clock();
    std::string bytes = results_pdf::ResultsPdf(printed);
    drawCpuTimes.push_back(1000.0 * static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC);
    drawTimes.push_back(Millis(std::chrono::steady_clock::now() - begin));
    return bytes;
  };
  args.insert(args.end(), {"--pdf", (dir / "results.pdf").string()});
#endif
  for (size_t a = 0; a < archives.size(); ++a) {
    const fs::path path = dir / ("station" + std::to_string(a + 1) + ".reads.csv");
    Write(path, archives[a]);
    args.push_back(path.string());
  }

  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  std::vector<double> times, cpuTimes;
  int status = 0;
  for (int r = 0; r < repetitions; ++r) {
    std::ostringstream out, err;
    const auto begin = std::chrono::steady_clock::now();
    const std::clock_t cpuBegin = std::clock();
    status = results::RunResultsTool(args, out, err, disk, clock, pdf);
    // The processor time of this process alone: on a shared machine the
    // wall time also holds the waits for the processor and the disk flushes.
    cpuTimes.push_back(1000.0 * static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC);
    times.push_back(Millis(std::chrono::steady_clock::now() - begin));
    if (status == results::kNothingWritten) {
      std::fprintf(stderr, "%s", err.str().c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::sort(cpuTimes.begin(), cpuTimes.end());

  // The same run without the printed list: the PDF's share.
  std::vector<double> withoutPdf;
  if (pdf) {
    std::vector<std::string> noPdf(args.begin(), args.end());
    noPdf.erase(std::find(noPdf.begin(), noPdf.end(), "--pdf"),
                std::find(noPdf.begin(), noPdf.end(), "--pdf") + 2);
    for (int r = 0; r < repetitions; ++r) {
      std::ostringstream out, err;
      const auto begin = std::chrono::steady_clock::now();
      results::RunResultsTool(noPdf, out, err, disk, clock);
      withoutPdf.push_back(Millis(std::chrono::steady_clock::now() - begin));
    }
    std::sort(withoutPdf.begin(), withoutPdf.end());
  }

  // The schema is parsed on every run of the tool; its share:
  std::vector<double> schemaTimes;
  for (int r = 0; r < repetitions; ++r) {
    const auto begin = std::chrono::steady_clock::now();
    const iof::IofSchema schema;
    schemaTimes.push_back(Millis(std::chrono::steady_clock::now() - begin));
  }
  std::sort(schemaTimes.begin(), schemaTimes.end());
  const double documentBytes = static_cast<double>(fs::file_size(dir / "results.xml"));
  const double pdfBytes = pdf ? static_cast<double>(fs::file_size(dir / "results.pdf")) : 0.0;
  fs::remove_all(dir);

  std::printf(
      "vintok-results, %d competitors in %d classes, %d records in 3 archives "
      "(exit status %d)\n",
      kCompetitors, kClasses, records, status);
  std::printf("  whole run: median %.1f ms, best %.1f ms, worst %.1f ms over %d runs\n",
              times[times.size() / 2], times.front(), times.back(), repetitions);
  std::printf("  processor time: median %.1f ms, best %.1f ms\n", cpuTimes[cpuTimes.size() / 2],
              cpuTimes.front());
  std::printf("  of which loading the IOF schema: median %.1f ms\n",
              schemaTimes[schemaTimes.size() / 2]);
  std::printf("  ResultList written: %.0f KiB\n", documentBytes / 1024);
  if (pdf) {
    // The first drawing starts Qt's font support as well.
    std::printf("  of which drawing the printed list: first %.1f ms, then", drawTimes.front());
    drawTimes.erase(drawTimes.begin());
    drawCpuTimes.erase(drawCpuTimes.begin());
    std::sort(drawTimes.begin(), drawTimes.end());
    std::sort(drawCpuTimes.begin(), drawCpuTimes.end());
    if (!drawTimes.empty())
      std::printf(" median %.1f ms (processor time %.1f ms)", drawTimes[drawTimes.size() / 2],
                  drawCpuTimes[drawCpuTimes.size() / 2]);
    std::printf("\n");
    std::printf("  without the printed list: median %.1f ms\n", withoutPdf[withoutPdf.size() / 2]);
    std::printf("  printed list (PDF) written: %.0f KiB\n", pdfBytes / 1024);
  }
  return 0;
}
