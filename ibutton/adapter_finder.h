#pragma once

// The 1-Wire adapters plugged into this machine, for the choice of a port
// without ONEWIRE_DEFAULT_PORT: DS2490 USB adapters, the kernel's w1 bus
// masters, and USB-serial bridges whose DS2480B answers. Linux only: this
// file is not part of other builds.

#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"
#include "ibutton/default_port.h"
#include "ibutton/serial_ds2480b_port.h"
#include "ibutton/w1_netlink_port.h"

namespace vintok::ibutton {

struct AdapterSearch {
  // Where udev names every USB-serial bridge plugged in, one entry each.
  std::string serialFolder = "/dev/serial/by-id";
  W1NetlinkOptions w1;
  SerialPortOptions serial;
};

// The adapters found, USB adapters first, then bus masters, then bridges,
// each in its own order. A bridge counts only when a DS2480B answers behind
// it: each is opened and its chip reset, which costs up to half a second for
// a bridge with something else behind it. A DS2490 that the kernel's ds2490
// driver holds shows twice, as a USB adapter and as a bus master. The waits
// for the kernel and the bridges run on `clock`.
std::vector<FoundAdapter> FindAdapters(disk::FileSystem& files, clock::Clock& clock,
                                       const AdapterSearch& search = {});

}  // namespace vintok::ibutton
