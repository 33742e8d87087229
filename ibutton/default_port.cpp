#include "ibutton/default_port.h"

#include <cstdlib>
#include <string>

#include "ibutton/null_port.h"
#include "ibutton/simulated_port.h"
#ifdef __linux__
#include "ibutton/usb_ds2490_port.h"
#include "ibutton/w1_netlink_port.h"
#endif
#ifndef _WIN32
#include "ibutton/serial_ds2480b_port.h"
#endif
#ifdef _WIN32
#include "ibutton/vendor_dll_port.h"
#endif

namespace vintok::ibutton {

std::unique_ptr<OneWirePort> CreateDefaultPort([[maybe_unused]] disk::FileSystem& files) {
#ifdef _WIN32
  // The vendor driver library keeps the default port in its own settings.
  return LoadVendorDllPort();
#else
  // The 1-Wire layer's own setting, not the program's: the program asks the
  // layer for its default port exactly as it asks the vendor driver.
  const char* setting = std::getenv("ONEWIRE_DEFAULT_PORT");
  return PortForSetting(setting ? setting : "", files);
#endif
}

std::unique_ptr<OneWirePort> PortForSetting(std::string_view setting, disk::FileSystem& files) {
  constexpr std::string_view kSimScheme = "sim:";
  if (setting.starts_with(kSimScheme) && setting.size() > kSimScheme.size())
    return std::make_unique<SimulatedPort>(std::string(setting.substr(kSimScheme.size())), files);
#ifdef __linux__
  if (auto kernelPort = CreateW1NetlinkPort(setting)) return kernelPort;
  if (auto usbPort = CreateUsbPort(setting)) return usbPort;
#endif
#ifndef _WIN32
  if (auto serialPort = CreateSerialPort(setting)) return serialPort;
#endif
  return std::make_unique<NullPort>();
}

}  // namespace vintok::ibutton
