#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "board/board_tool.h"
#include "clock/clock.h"
#include "disk/disk_file_system.h"

int main(int argc, char* argv[]) {
  // Ctrl+C and a service stop end the board; taken as a question, not in a
  // handler, and blocked before any thread starts so that every thread
  // inherits the block.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const timespec now{0, 0};
  vintok::disk::DiskFileSystem disk;
  vintok::clock::SystemClock clock;
  return vintok::board::RunBoardTool(
      args, std::cout, std::cerr, [&] { return sigtimedwait(&stopSignals, nullptr, &now) > 0; },
      disk, clock);
}
