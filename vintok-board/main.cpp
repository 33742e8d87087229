#include <iostream>
#include <string>
#include <vector>

#include "base/standard_output.h"
#include "clock/clock.h"
#include "disk/disk_file_system.h"
#include "vintok-board/board_tool.h"
#include "vintok-board/stop_request.h"

int main(int argc, char* argv[]) {
  // Before any thread starts.
  vintok::board::StopRequest stop;
  vintok::base::KeepOutputBytes();
  const std::vector<std::string> args(argv + 1, argv + argc);
  vintok::disk::DiskFileSystem disk;
  vintok::clock::SystemClock clock;
  return vintok::board::RunBoardTool(
      args, std::cout, std::cerr, [&] { return stop.Asked(); }, disk, clock);
}
