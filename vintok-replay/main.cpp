#include <iostream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/disk_file_system.h"
#include "vintok-replay/replay_tool.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  vintok::disk::DiskFileSystem disk;
  vintok::clock::SystemClock clock;
  return vintok::replay::RunReplayTool(args, std::cout, std::cerr, disk, clock);
}
