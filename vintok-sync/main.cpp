#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "base/standard_output.h"
#include "clock/clock.h"
#include "disk/disk_file_system.h"
#include "vintok-sync/sync_tool.h"

int main(int argc, char* argv[]) {
  vintok::base::KeepOutputBytes();
  const std::vector<std::string> args(argv + 1, argv + argc);
  vintok::disk::DiskFileSystem disk;
  vintok::clock::SystemClock clock;
  // A kill at any moment loses nothing: the hub keeps what it committed and
  // the next start carries on from there. So no signal needs handling.
  const std::atomic<bool> never{false};
  return vintok::sync::RunSyncTool(args, disk, clock, std::cout, std::cerr, never);
}
