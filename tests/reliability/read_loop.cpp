// Reads in a loop until it is killed: two clean reads of the worked example's
// fob (start and fob number GOOD_NUMBER, 12 by default), then one with start
// and finish errors (ERROR_NUMBER, 7 by default), over and over, writing the
// run log and the export file into DIR through the real disk. After every
// read that ended as it should, a line "good" or "error" goes to JOURNAL, so
// that the kill test knows which reads showed success. The kill test stops
// it at random moments, and starts two at once to play two copies of the
// program in one folder.
//
//   reliability_read_loop DIR INI GOOD_FOB ERROR_FOB [GOOD_NUMBER ERROR_NUMBER JOURNAL]

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "disk/disk_file_system.h"
#include "reliability_support.h"

int main(int argc, char* argv[]) {
  using namespace vintok;
  if (argc != 5 && argc != 8) {
    std::fprintf(stderr,
                 "usage: %s DIR INI GOOD_FOB ERROR_FOB [GOOD_NUMBER ERROR_NUMBER JOURNAL]\n",
                 argv[0]);
    return 2;
  }
  const std::string goodNumber = argc == 8 ? argv[5] : "12";
  const std::string errorNumber = argc == 8 ? argv[6] : "7";
  std::ofstream journal;
  if (argc == 8) journal.open(argv[7], std::ios::app);
  try {
    const std::string dir = std::string(argv[1]) + "/";
    const config::EventConfig event = testing::WorkedEvent(dir, argv[2]);
    disk::DiskFileSystem disk;
    testing::SimulatedReader good(argv[3], disk);
    testing::SimulatedReader withErrors(argv[4], disk);
    testing::PlainView view;
    for (unsigned long i = 0;; ++i) {
      const bool clean = i % 3 != 2;
      view.startNum = view.fobNum = clean ? goodNumber : errorNumber;
      const readflow::ReadEnd end = (clean ? good : withErrors).Read(view, event);
      if (end != (clean ? readflow::ReadEnd::Exported : readflow::ReadEnd::WithErrors)) {
        std::fprintf(stderr, "read %lu ended unexpectedly\n", i);
        return 1;
      }
      // Unbuffered into the kernel: a kill loses none of it.
      if (journal.is_open()) journal << (clean ? "good\n" : "error\n") << std::flush;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
