#include "soak.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "forwarding_file_system.h"
#include "readout/readout_archive.h"
#include "reliability_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define VINTOK_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VINTOK_SOAK_ASAN 1
#endif
#endif

#ifdef VINTOK_SOAK_ASAN
// From the sanitizer runtime (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vintok::testing {
namespace {

// The real disk without the waits for the platters: neither a file's sync
// nor its folder's.
class UnsyncedDisk final : public testing::ForwardingFileSystem {
 public:
  long long syncs = 0;

  std::error_code SyncFolder(const std::string&) override {
    ++syncs;
    return {};
  }

 protected:
  std::unique_ptr<disk::File> WrapFile(const std::string&, disk::OpenMode,
                                       std::unique_ptr<disk::File> file) override {
    return std::make_unique<UnsyncedFile>(*this, std::move(file));
  }

 private:
  class UnsyncedFile final : public testing::ForwardingFile {
   public:
    UnsyncedFile(UnsyncedDisk& disk, std::unique_ptr<disk::File> real)
        : ForwardingFile(std::move(real)), disk_(disk) {}
    std::error_code Sync() override {
      ++disk_.syncs;
      return {};
    }

   private:
    UnsyncedDisk& disk_;
  };
};

uint64_t HeapInUse() {
#ifdef VINTOK_SOAK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // small blocks and mapped large ones
#else
  return 0;
#endif
}

uint64_t ResidentKb() {
#ifdef __linux__
  unsigned long long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu %llu", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
#else
  return 0;
#endif
}

uint64_t PeakResidentKb() {
#ifdef __linux__
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss);
#else
  return 0;
#endif
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++count;
  return count;
}

}  // namespace

SoakFigures RunSoak(int reads, const std::string& dir, const std::string& testDataDir,
                    const std::string& examplesDir) {
  SoakFigures figures;
  const auto begin = std::chrono::steady_clock::now();
  const config::EventConfig event = WorkedEvent(dir, testDataDir + "/ini/worked_example.ini");
  UnsyncedDisk disk;

  // Ten reads in a round: four clean, two with a loose contact that settles,
  // one whose slot settles on its second reading, one that never verifies,
  // an empty reader, one with start and finish errors.
  SimulatedReader clean(testDataDir + "/fobs/worked-example.txt", disk);
  SimulatedReader flaky(examplesDir + "/fob-flaky.txt", disk);
  SimulatedReader settles(testDataDir + "/fobs/settles-second.txt", disk);
  SimulatedReader neverAgrees(testDataDir + "/fobs/never-agrees.txt", disk);
  SimulatedReader empty(dir + "no-fob-on-the-reader.txt", disk);
  SimulatedReader withErrors(testDataDir + "/fobs/late-start-no-finish.txt", disk);
  SimulatedReader* const round[10] = {&clean, &clean,       &flaky, &clean,      &settles,
                                      &clean, &neverAgrees, &flaky, &withErrors, &empty};

  const int warmUp = reads < 100 ? reads : 100;
  // The soak's own bookkeeping is sized up front so that the heap figures
  // show only what the reads keep.
  std::vector<std::string> exportedNumbers;
  exportedNumbers.reserve(static_cast<size_t>(reads));
  std::vector<std::string> verifiedNumbers;
  verifiedNumbers.reserve(static_cast<size_t>(reads));
  PlainView view;
  for (int i = 0; i < reads; ++i) {
    if (i == warmUp) {
      figures.heapStartBytes = HeapInUse();
      figures.rssStartKb = ResidentKb();
    }
    const std::string number = std::to_string(i + 1);
    view.startNum = view.fobNum = number;
    view.colour.reset();
    switch (round[i % 10]->Read(view, event)) {
      case readflow::ReadEnd::Exported:
        ++figures.exported;
        exportedNumbers.push_back(number);
        verifiedNumbers.push_back(number);
        break;
      case readflow::ReadEnd::WithErrors:
        ++figures.withErrors;
        verifiedNumbers.push_back(number);
        break;
      case readflow::ReadEnd::NoFob:
        ++figures.noFob;
        break;
      case readflow::ReadEnd::Stopped:  // thrown: the run fails
      case readflow::ReadEnd::Refused:
      case readflow::ReadEnd::NoEvent:
        break;
    }
    ++figures.reads;
  }
  figures.heapEndBytes = HeapInUse();
  figures.rssEndKb = ResidentKb();

  const std::string kor = ReadBytes(dir + "ibutton.kor");
  const std::string log = ReadBytes(dir + "ibutton.log");
  figures.korBlocks = Count(kor, "# -- Start No.");
  figures.logBlocks = Count(log, kLogSeparator);
  // Each exported read's heading, once and in order, and nothing else.
  std::string expected;
  for (const std::string& n : exportedNumbers)
    expected += "# -- Start No." + n + " Fob No:" + n + " --";
  std::string headings;
  for (size_t at = kor.find("# -- "); at != std::string::npos; at = kor.find("# -- ", at + 1))
    headings += kor.substr(at, kor.find("\r\n", at) - at);
  figures.exportedOnceInOrder = kor.rfind(kKorHeader, 0) == 0 && headings == expected;

  const readout::ArchiveContents archive =
      readout::ParseArchive(ReadBytes(dir + "ibutton" + std::string(readout::kArchiveExtension)));
  figures.archiveRecords = static_cast<int>(archive.reads.size());
  figures.archiveFaults = static_cast<int>(archive.faults.size());
  figures.archivedOnceInOrder = archive.reads.size() == verifiedNumbers.size();
  for (size_t i = 0; figures.archivedOnceInOrder && i < archive.reads.size(); ++i)
    figures.archivedOnceInOrder = archive.reads[i].read.fobNumText == verifiedNumbers[i];

  for (SimulatedReader* reader : {&clean, &flaky, &settles, &neverAgrees, &empty, &withErrors})
    figures.pausedMs += reader->PausedMs();
  figures.syncsSkipped = disk.syncs;
  figures.peakRssKb = PeakResidentKb();
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return figures;
}

}  // namespace vintok::testing
