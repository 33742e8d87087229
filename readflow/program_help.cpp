#include "readflow/program_help.h"

namespace vintok::readflow {

std::optional<std::string> ProgramHelpAnswer(std::string_view program,
                                             const std::vector<std::string>& arguments) {
  const std::string name(program);
  for (const std::string& argument : arguments) {
    if (argument == "--version") return name + " " + VINTOK_VERSION + "\n";
    if (argument != "--help" && argument != "-h") continue;
    return "Usage: " + name +
           " [--menu]\n"
           "\n"
           "The finish-line reader of an ARDF event: reads each competitor's 1-Wire\n"
           "memory fob, checks the punches against the event's time window, shows the\n"
           "result, and appends it to the run log and the export file of the event\n"
           "folder.\n"
           "\n"
           "  --menu     keep the files in the menu's event folder (~/vintok), as when\n"
           "             started from the desktop menu\n"
           "  --help     show this text\n"
           "  --version  show the version\n"
           "\n"
           "The 1-Wire port is ONEWIRE_DEFAULT_PORT (sim:PATH, w1, w1:N, serial:PATH,\n"
           "usb: or usb:BUS-ADDRESS) when it is set, else the port saved with\n"
           "vintok-port, else the adapter plugged in. See man vintok32.\n";
  }
  return std::nullopt;
}

}  // namespace vintok::readflow
