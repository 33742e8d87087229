#pragma once

// The command line of vintok-port, run in-process so that tests see its
// output and exit status without starting a program.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"
#include "ibutton/default_port.h"

namespace vintok::port_tool {

// Exit statuses.
inline constexpr int kDone = 0;
inline constexpr int kNotFound = 1;     // no adapter, no fob, or a read that failed
inline constexpr int kNothingDone = 2;  // wrong arguments, or the saved port could not be written

// What the tool works with besides its arguments; main() fills it from the
// environment and the machine, the tests with stand-ins.
struct PortToolContext {
  disk::FileSystem& files;
  clock::Clock& clock;        // the pauses of the test read
  std::string savedPortPath;  // ibutton::SavedPortPath of the user
  std::function<std::vector<ibutton::FoundAdapter>()> findAdapters;
  bool variableSet = false;  // ONEWIRE_DEFAULT_PORT is set, and so wins over the saved port
};

// Runs vintok-port with `args` (without the program name); what it finds
// goes to `out`, every fault to `err`.
int RunPortTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                PortToolContext& context);

}  // namespace vintok::port_tool
