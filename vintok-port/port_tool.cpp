#include "vintok-port/port_tool.h"

#include <algorithm>
#include <memory>

#include "edition/edition.h"
#include "ibutton/punch_reader.h"
#include "ibutton/saved_port.h"
#include "readflow/registration_display.h"

namespace vintok::port_tool {
namespace {

constexpr const char* kUsage =
    "Usage: vintok-port [list]\n"
    "       vintok-port test PORT\n"
    "       vintok-port save PORT\n"
    "       vintok-port forget\n"
    "\n"
    "Chooses the 1-Wire port that the reader (vintok32) uses on this computer\n"
    "when ONEWIRE_DEFAULT_PORT is not set, as on a desktop started from the menu.\n"
    "\n"
    "  list         the adapters plugged in (DS2490 USB adapters, the kernel's\n"
    "               1-Wire bus masters, USB-serial bridges whose DS2480B answers)\n"
    "               and the port saved now\n"
    "  test PORT    read the fob lying on PORT's reader, as the reader does\n"
    "  save PORT    save PORT for this user, in $XDG_CONFIG_HOME/vintok32/port\n"
    "               (~/.config/vintok32/port)\n"
    "  forget       remove the saved port\n"
    "  --help       show this text\n"
    "\n"
    "PORT is written as ONEWIRE_DEFAULT_PORT takes it: usb:, usb:BUS-ADDRESS,\n"
    "w1, w1:N, serial:PATH or sim:PATH. Without a saved port the reader takes\n"
    "the adapter plugged in (the first of several, which it names).\n"
    "\n"
    "Exit status: 0 done; 1 no adapter found, or the test read failed;\n"
    "2 nothing done (wrong command line, the saved port not written).\n";

constexpr const char* kPortForms = "usb:, usb:BUS-ADDRESS, w1, w1:N, serial:PATH or sim:PATH";

int List(std::ostream& out, std::ostream& err, PortToolContext& context) {
  const std::vector<ibutton::FoundAdapter> found =
      context.findAdapters ? context.findAdapters() : std::vector<ibutton::FoundAdapter>{};
  size_t width = 0;
  for (const auto& adapter : found) width = std::max(width, adapter.setting.size());
  for (const auto& adapter : found)
    out << adapter.setting << std::string(width + 2 - adapter.setting.size(), ' ')
        << adapter.description << "\n";
  if (found.empty()) out << "No 1-Wire adapter found.\n";

  std::error_code error;
  const std::optional<std::string> saved =
      ibutton::LoadSavedPort(context.files, context.savedPortPath, error);
  if (error)
    err << "vintok-port: cannot read " << context.savedPortPath << ": " << error.message() << "\n";
  if (saved)
    out << "Saved port: " << *saved << " (" << context.savedPortPath << ")\n";
  else
    out << "No saved port: the reader takes the adapter plugged in.\n";
  if (context.variableSet)
    out << "ONEWIRE_DEFAULT_PORT is set here, and the reader takes it instead.\n";
  return found.empty() ? kNotFound : kDone;
}

int Test(const std::string& setting, std::ostream& out, std::ostream& err,
         PortToolContext& context) {
  if (!ibutton::IsPortSetting(setting)) {
    err << "vintok-port: " << setting << " is not a port (" << kPortForms << ")\n";
    return kNothingDone;
  }
  std::unique_ptr<ibutton::OneWirePort> port =
      ibutton::PortForSetting(setting, context.files, context.clock);
  const std::optional<ibutton::PortAddress> address = port->DefaultPort();
  if (!address) {
    out << "No adapter " << setting << " plugged in.\n";
    return kNotFound;
  }
  ibutton::PunchMemoryReader reader(*port, context.clock, Edition::Current, *address);
  const ibutton::FobRead read = reader.Read();
  switch (read.outcome) {
    case ibutton::ReadOutcome::NoSession:
    case ibutton::ReadOutcome::PortNotReady:
      out << "The adapter " << setting << " does not answer.\n";
      return kNotFound;
    case ibutton::ReadOutcome::Failed:
      if (read.rom && read.rom->NobodyAnswered()) {
        out << "The adapter " << setting << " answers; no fob lies on its reader.\n";
      } else {
        out << "The adapter " << setting << " answers; the fob "
            << (read.rom ? readflow::DisplayOf(*read.rom).text : std::string("?"))
            << " did not read the same twice (READ FAILED, TRY AGAIN).\n";
      }
      return kNotFound;
    case ibutton::ReadOutcome::Verified:
      port->EndSession(reader.Session());
      out << "Fob " << readflow::DisplayOf(*read.rom).text << " read and verified on " << setting
          << ".\n";
      return kDone;
  }
  return kNotFound;
}

int Save(const std::string& setting, std::ostream& out, std::ostream& err,
         PortToolContext& context) {
  if (!ibutton::IsPortSetting(setting)) {
    err << "vintok-port: " << setting << " is not a port (" << kPortForms << ")\n";
    return kNothingDone;
  }
  if (context.savedPortPath.empty()) {
    err << "vintok-port: neither XDG_CONFIG_HOME nor HOME names a folder to save in\n";
    return kNothingDone;
  }
  if (const std::error_code error =
          ibutton::SavePort(context.files, context.savedPortPath, setting)) {
    err << "vintok-port: cannot write " << context.savedPortPath << ": " << error.message() << "\n";
    return kNothingDone;
  }
  out << "Saved " << setting << " in " << context.savedPortPath
      << "; the reader uses it when ONEWIRE_DEFAULT_PORT is not set.\n";
  if (context.variableSet)
    out << "ONEWIRE_DEFAULT_PORT is set here, and the reader takes it instead.\n";
  return kDone;
}

int Forget(std::ostream& out, std::ostream& err, PortToolContext& context) {
  std::error_code error;
  if (!ibutton::LoadSavedPort(context.files, context.savedPortPath, error) && !error &&
      context.files.Kind(context.savedPortPath) == disk::FileKind::Missing) {
    out << "No saved port.\n";
    return kDone;
  }
  if (const std::error_code removed = context.files.Remove(context.savedPortPath)) {
    err << "vintok-port: cannot remove " << context.savedPortPath << ": " << removed.message()
        << "\n";
    return kNothingDone;
  }
  out << "The saved port is gone; the reader takes the adapter plugged in.\n";
  return kDone;
}

}  // namespace

int RunPortTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                PortToolContext& context) {
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      std::find(args.begin(), args.end(), "-h") != args.end()) {
    out << kUsage;
    return kDone;
  }
  const std::string command = args.empty() ? "list" : args[0];
  const size_t operands = args.empty() ? 0 : args.size() - 1;
  if (command == "list" && operands == 0) return List(out, err, context);
  if (command == "forget" && operands == 0) return Forget(out, err, context);
  if (command == "test" && operands == 1) return Test(args[1], out, err, context);
  if (command == "save" && operands == 1) return Save(args[1], out, err, context);
  err << "vintok-port: ";
  if (command == "test" || command == "save")
    err << command << " takes one PORT\n";
  else if (command == "list" || command == "forget")
    err << command << " takes nothing more\n";
  else
    err << "unknown command " << command << "\n";
  err << "Try vintok-port --help\n";
  return kNothingDone;
}

}  // namespace vintok::port_tool
