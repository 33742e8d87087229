#include "ibutton/adapter_finder.h"

#include "ibutton/usb_ds2490_port.h"

namespace vintok::ibutton {
namespace {

void FindUsbAdapters(std::vector<FoundAdapter>& found) {
  for (const UsbAdapterAddress& adapter : ListUsbAdapters())
    found.push_back({"usb:" + std::to_string(adapter.bus) + "-" + std::to_string(adapter.address),
                     "DS2490 USB adapter"});
}

void FindBusMasters(clock::Clock& clock, const W1NetlinkOptions& options,
                    std::vector<FoundAdapter>& found) {
  for (uint32_t master :
       W1NetlinkPort::ListMasters(clock, options).value_or(std::vector<uint32_t>{}))
    found.push_back({"w1:" + std::to_string(master),
                     "the kernel's 1-Wire bus master " + std::to_string(master)});
}

// True when a DS2480B answers on the tty: its session starts cleanly.
bool ChipAnswers(const std::string& path, clock::Clock& clock, const SerialPortOptions& options) {
  SerialPortOptions quiet = options;
  quiet.report = [](const std::string&) {};  // a bridge without the chip is no problem here
  SerialDs2480bPort port(path, clock, quiet);
  if (!port.DefaultPort()) return false;
  const int32_t session = port.OpenSession(kSerialPort);
  const bool answers = session > 0 && port.PreparePort(session) == 1;
  port.EndSession(session);
  return answers;
}

void FindBridges(disk::FileSystem& files, clock::Clock& clock, const AdapterSearch& search,
                 std::vector<FoundAdapter>& found) {
  std::vector<std::string> names;
  if (files.ListFolder(search.serialFolder, names)) return;
  for (const std::string& name : names) {
    const std::string path = search.serialFolder + "/" + name;
    if (ChipAnswers(path, clock, search.serial))
      found.push_back({"serial:" + path, "DS2480B serial adapter"});
  }
}

}  // namespace

std::vector<FoundAdapter> FindAdapters(disk::FileSystem& files, clock::Clock& clock,
                                       const AdapterSearch& search) {
  std::vector<FoundAdapter> found;
  FindUsbAdapters(found);
  FindBusMasters(clock, search.w1, found);
  FindBridges(files, clock, search, found);
  return found;
}

}  // namespace vintok::ibutton
