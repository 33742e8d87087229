#pragma once

// The command line of vintok-sync, run in-process so that tests see its
// output and exit status without starting a program.

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"

namespace vintok::sync {

// Exit statuses.
inline constexpr int kDone = 0;            // shipped (--once), stopped, or the schema is up to date
inline constexpr int kArchiveDiffers = 1;  // the archive no longer begins with what was shipped
inline constexpr int kNothingDone = 2;     // wrong arguments, or an --init the hub refused
inline constexpr int kStationTaken = 3;    // another vintok-sync ships this station

// Runs vintok-sync with `args` (without the program name) on `files` and
// `clock`; what it did goes to `out`, every fault and refusal to `err`. Runs
// until `stop` turns true, unless told to ship once.
int RunSyncTool(const std::vector<std::string>& args, disk::FileSystem& files, clock::Clock& clock,
                std::ostream& out, std::ostream& err, const std::atomic<bool>& stop);

}  // namespace vintok::sync
