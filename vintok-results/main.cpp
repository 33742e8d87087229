#include <iostream>
#include <string>
#include <vector>

#include "base/standard_output.h"
#include "clock/clock.h"
#include "disk/disk_file_system.h"
#include "vintok-results/results_tool.h"
#if VINTOK_WITH_PDF
#include "results_pdf/results_pdf.h"
#endif

int main(int argc, char* argv[]) {
  vintok::base::KeepOutputBytes();
  const std::vector<std::string> args(argv + 1, argv + argc);
  vintok::disk::DiskFileSystem disk;
  vintok::clock::SystemClock clock;
#if VINTOK_WITH_PDF
  return vintok::results::RunResultsTool(args, std::cout, std::cerr, disk, clock,
                                         vintok::results_pdf::ResultsPdf);
#else
  return vintok::results::RunResultsTool(args, std::cout, std::cerr, disk, clock);
#endif
}
