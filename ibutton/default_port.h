#pragma once

#include <memory>
#include <string_view>

#include "disk/file_system.h"
#include "ibutton/onewire_port.h"

namespace vintok::ibutton {

// The 1-Wire backend of this machine's default port. On Windows that is the
// vendor driver library. Elsewhere the 1-Wire layer keeps its own setting in
// the environment variable ONEWIRE_DEFAULT_PORT (the program itself has no
// port setting): see PortForSetting.
std::unique_ptr<OneWirePort> CreateDefaultPort(disk::FileSystem& files);

// The backend for a port setting:
//   "sim:PATH"        the simulated port, PATH on `files` describing the fob on
//                     the reader (`files` must outlive the port)
//   "w1", "w1:N"      the Linux kernel's w1 bus master (lowest-numbered, or N)
//   "serial:PATH"     a DS2480B serial 1-Wire adapter on the tty at PATH
//   "usb:", "usb:B-A" Linux: a DS2490 USB adapter (the first found, or the
//                     one at bus B, address A)
//   anything else     no port: DefaultPort reports none
std::unique_ptr<OneWirePort> PortForSetting(std::string_view setting, disk::FileSystem& files);

}  // namespace vintok::ibutton
