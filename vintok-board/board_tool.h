#pragma once

// The command line of vintok-board, run in-process so that tests see its
// output without starting a program.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"

namespace vintok::board {

inline constexpr int kStopped = 0;      // served until asked to stop
inline constexpr int kNothingDone = 2;  // wrong arguments, or no event file, or no address to serve

// Runs vintok-board with `args` (without the program name) until `stopAsked`
// says so (it is asked a few times a second). The addresses to open go to
// `out`, every fault to `err`. Every file is read through `files`; `clock`
// dates the ResultList and paces the reads.
int RunBoardTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::function<bool()>& stopAsked, disk::FileSystem& files,
                 clock::Clock& clock);

}  // namespace vintok::board
