#pragma once

// What the main of each program makes once and hands down: its arguments,
// the real disk and the machine's clock. Nothing below a main makes its own;
// each part takes the seams (disk::FileSystem, clock::Clock) it is given, so
// that tests give theirs.

#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/disk_file_system.h"

namespace vintok::app {

struct Program {
  Program(int argc, char* argv[]) : args(argc > 0 ? argv + 1 : argv, argv + argc) {}

  const std::vector<std::string> args;  // without the program's own name
  disk::DiskFileSystem disk;
  clock::SystemClock clock;
};

}  // namespace vintok::app
