#include <iostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "vintok-replay/replay_tool.h"

int main(int argc, char* argv[]) {
  vintok::app::Program program(argc, argv);
  return vintok::replay::RunReplayTool(program.args, std::cout, std::cerr, program.disk,
                                       program.clock);
}
