#include <iostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/standard_output.h"
#include "vintok-board/board_tool.h"
#include "vintok-board/stop_request.h"

int main(int argc, char* argv[]) {
  // Before any thread starts.
  vintok::board::StopRequest stop;
  vintok::base::KeepOutputBytes();
  vintok::app::Program program(argc, argv);
  return vintok::board::RunBoardTool(
      program.args, std::cout, std::cerr, [&] { return stop.Asked(); }, program.disk,
      program.clock);
}
