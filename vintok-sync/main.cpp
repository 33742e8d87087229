#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/standard_output.h"
#include "vintok-sync/sync_tool.h"

int main(int argc, char* argv[]) {
  vintok::base::KeepOutputBytes();
  vintok::app::Program program(argc, argv);
  // A kill at any moment loses nothing: the hub keeps what it committed and
  // the next start carries on from there. So no signal needs handling.
  const std::atomic<bool> never{false};
  return vintok::sync::RunSyncTool(program.args, program.disk, program.clock, std::cout, std::cerr,
                                   never);
}
