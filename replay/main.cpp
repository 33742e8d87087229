#include <iostream>
#include <string>
#include <vector>

#include "replay/replay_tool.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vintok::replay::RunReplayTool(args, std::cout, std::cerr);
}
