#include "ibutton/default_port.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ibutton/null_port.h"
#include "ibutton/saved_port.h"
#include "ibutton/simulated_port.h"
#ifdef __linux__
#include "ibutton/adapter_finder.h"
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
namespace {

constexpr std::string_view kSimScheme = "sim:";

#ifndef _WIN32
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
#endif

// The reader names the adapter it took, or why it took none, as vintok-port
// is the way to change that.
std::string AdapterList(const std::vector<FoundAdapter>& found) {
  std::string list;
  for (const FoundAdapter& adapter : found) list += (list.empty() ? "" : ", ") + adapter.setting;
  return list;
}

}  // namespace

std::unique_ptr<OneWirePort> CreateDefaultPort([[maybe_unused]] disk::FileSystem& files,
                                               [[maybe_unused]] clock::Clock& clock) {
#ifdef _WIN32
  // The vendor driver library keeps the default port in its own settings.
  return LoadVendorDllPort();
#else
  // The 1-Wire layer's own settings, not the program's: the program asks the
  // layer for its default port exactly as it asks the vendor driver.
  PortSources sources;
  if (std::getenv("ONEWIRE_DEFAULT_PORT"))
    sources.variable = EnvironmentValue("ONEWIRE_DEFAULT_PORT");
  sources.savedPortPath =
      SavedPortPath(EnvironmentValue("XDG_CONFIG_HOME"), EnvironmentValue("HOME"));
#ifdef __linux__
  sources.findAdapters = [&files, &clock] { return FindAdapters(files, clock); };
#endif
  return ChoosePort(sources, files, clock);
#endif
}

std::unique_ptr<OneWirePort> ChoosePort(const PortSources& sources, disk::FileSystem& files,
                                        clock::Clock& clock) {
  const auto tell = [&](const std::string& text) {
    if (sources.report)
      sources.report(text);
    else
      std::fprintf(stderr, "1-Wire port: %s\n", text.c_str());
  };
  if (sources.variable) return PortForSetting(*sources.variable, files, clock);

  std::error_code error;
  if (const std::optional<std::string> saved = LoadSavedPort(files, sources.savedPortPath, error)) {
    std::unique_ptr<OneWirePort> port = PortForSetting(*saved, files, clock);
    if (!port->DefaultPort())
      tell("the saved port " + *saved + " (" + sources.savedPortPath +
           ") is not there: plug the adapter in, or choose another with vintok-port");
    return port;
  }
  if (error) tell("cannot read " + sources.savedPortPath + ": " + error.message());

  const std::vector<FoundAdapter> found =
      sources.findAdapters ? sources.findAdapters() : std::vector<FoundAdapter>{};
  if (found.empty()) {
    tell("no 1-Wire adapter found; plug one in, or choose the port with vintok-port");
    return std::make_unique<NullPort>();
  }
  if (found.size() == 1)
    tell("reading on " + found[0].setting + " (" + found[0].description +
         "), the one adapter found; vintok-port saves a choice");
  else
    tell(std::to_string(found.size()) + " adapters found (" + AdapterList(found) +
         "); reading on " + found[0].setting + "; vintok-port saves a choice");
  return PortForSetting(found[0].setting, files, clock);
}

std::unique_ptr<OneWirePort> PortForSetting(std::string_view setting, disk::FileSystem& files,
                                            [[maybe_unused]] clock::Clock& clock) {
  if (setting.starts_with(kSimScheme) && setting.size() > kSimScheme.size())
    return std::make_unique<SimulatedPort>(std::string(setting.substr(kSimScheme.size())), files);
#ifdef __linux__
  if (auto kernelPort = CreateW1NetlinkPort(setting, clock)) return kernelPort;
  if (auto usbPort = CreateUsbPort(setting, clock)) return usbPort;
#endif
#ifndef _WIN32
  if (auto serialPort = CreateSerialPort(setting, clock)) return serialPort;
#endif
  return std::make_unique<NullPort>();
}

bool IsPortSetting(std::string_view setting) {
  if (setting.starts_with(kSimScheme) && setting.size() > kSimScheme.size()) return true;
#ifdef __linux__
  if (ParseW1Setting(setting) || ParseUsbSetting(setting)) return true;
#endif
#ifndef _WIN32
  if (ParseSerialSetting(setting)) return true;
#endif
  return false;
}

}  // namespace vintok::ibutton
