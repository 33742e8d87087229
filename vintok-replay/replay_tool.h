#pragma once

// The command line of vintok-replay, run in-process so that tests see its
// output and exit status without starting a program.

#include <ostream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"

namespace vintok::replay {

// Exit statuses.
inline constexpr int kAllReplayed = 0;
inline constexpr int kSomethingSkipped = 1;  // a record was malformed or could not be evaluated
inline constexpr int kNothingDone = 2;       // wrong arguments or a fault before any output

// Runs vintok-replay with `args` (without the program name) on `files` and
// `clock`; the table and the summary go to `out`, every fault to `err`.
int RunReplayTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  disk::FileSystem& files, clock::Clock& clock);

}  // namespace vintok::replay
