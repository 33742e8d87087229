#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "ibutton/adapter_finder.h"
#include "ibutton/saved_port.h"
#include "vintok-port/port_tool.h"

namespace {
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

int main(int argc, char* argv[]) {
  vintok::app::Program program(argc, argv);
  vintok::disk::FileSystem& disk = program.disk;
  vintok::clock::Clock& clock = program.clock;
  vintok::port_tool::PortToolContext context{
      .files = disk,
      .clock = clock,
      .savedPortPath = vintok::ibutton::SavedPortPath(EnvironmentValue("XDG_CONFIG_HOME"),
                                                      EnvironmentValue("HOME")),
      .findAdapters = [&disk, &clock] { return vintok::ibutton::FindAdapters(disk, clock); },
      .variableSet = std::getenv("ONEWIRE_DEFAULT_PORT") != nullptr};
  return vintok::port_tool::RunPortTool(program.args, std::cout, std::cerr, context);
}
