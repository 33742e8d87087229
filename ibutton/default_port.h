#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"
#include "ibutton/onewire_port.h"

namespace vintok::ibutton {

// The 1-Wire backend of this machine's default port. On Windows that is the
// vendor driver library. Elsewhere the 1-Wire layer keeps its own setting
// (the program itself has no port setting): ChoosePort with the environment
// variable ONEWIRE_DEFAULT_PORT, the port saved by vintok-port for this user,
// and, on Linux, the adapters plugged in. The backend waits on `clock`, the
// program's one clock, which must outlive the port.
std::unique_ptr<OneWirePort> CreateDefaultPort(disk::FileSystem& files, clock::Clock& clock);

// The backend for a port setting:
//   "sim:PATH"        the simulated port, PATH on `files` describing the fob on
//                     the reader (`files` must outlive the port)
//   "w1", "w1:N"      the Linux kernel's w1 bus master (lowest-numbered, or N)
//   "serial:PATH"     a DS2480B serial 1-Wire adapter on the tty at PATH
//   "usb:", "usb:B-A" Linux: a DS2490 USB adapter (the first found, or the
//                     one at bus B, address A)
//   anything else     no port: DefaultPort reports none
// A backend that waits (for an adapter, a tty, the kernel) waits on `clock`,
// which must outlive the port.
std::unique_ptr<OneWirePort> PortForSetting(std::string_view setting, disk::FileSystem& files,
                                            clock::Clock& clock);

// Whether PortForSetting knows the setting's form on this system (whether
// the adapter is there or not).
bool IsPortSetting(std::string_view setting);

// An adapter plugged in, as a setting that reads on it ("usb:1-5") and what
// it is ("DS2490 USB adapter").
struct FoundAdapter {
  std::string setting;
  std::string description;
  bool operator==(const FoundAdapter&) const = default;
};

// Where the default port comes from, first to last.
struct PortSources {
  std::optional<std::string> variable;  // ONEWIRE_DEFAULT_PORT, when it is set (even empty)
  std::string savedPortPath;            // the port vintok-port saved (saved_port.h)
  // The adapters plugged in; empty: none are looked for.
  std::function<std::vector<FoundAdapter>()> findAdapters;
  // Receives what the choice has to tell (which adapter it took, why there is
  // none). Empty: a line on stderr after "1-Wire port: ".
  std::function<void(const std::string&)> report;
};

// The port of the first source that gives one: the variable when set; else
// the saved port; else the adapter plugged in, the first one when there are
// several (and then it says which). None of them: a port without a default
// port, so the program says "Please set port first".
std::unique_ptr<OneWirePort> ChoosePort(const PortSources& sources, disk::FileSystem& files,
                                        clock::Clock& clock);

}  // namespace vintok::ibutton
