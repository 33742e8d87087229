// What the window program prints instead of opening its window.

#include "readflow/program_help.h"

#include <gtest/gtest.h>

namespace vintok::readflow {
namespace {

TEST(ProgramHelp, HelpAndVersionAnswerOtherArgumentsStartTheWindow) {
  const std::string usage =
      "Usage: vintok32-earlier [--menu]\n"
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
  EXPECT_EQ(ProgramHelpAnswer("vintok32-earlier", {"--help"}), usage);
  EXPECT_EQ(ProgramHelpAnswer("vintok32-earlier", {"--menu", "-h"}), usage);
  EXPECT_EQ(ProgramHelpAnswer("vintok32", {"--version"}), "vintok32 1.01\n");
  EXPECT_EQ(ProgramHelpAnswer("vintok32", {}), std::nullopt);
  EXPECT_EQ(ProgramHelpAnswer("vintok32", {"--menu"}), std::nullopt);
}

}  // namespace
}  // namespace vintok::readflow
