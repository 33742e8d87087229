// Any bytes as vintok.ini: the INI reader and the typed loading of both
// editions must either load the event or stop with one of the operator's
// messages, and a written value must read back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "clock/clock.h"
#include "config/config_loader.h"
#include "config/ini_file.h"
#include "fixed_clock.h"
#include "fuzz_check.h"
#include "memory_file_system.h"

namespace {

using namespace vintok;

using vintok::testing::FixedClock;

bool IsOperatorMessage(const std::string& message) {
  if (message == "Invalid argument to date encode") return true;
  for (const char* section : {"Control ", "Controls "})
    for (const char* key : {"Start = ", "Finish = "})
      if (message.rfind(std::string(section) + key, 0) == 0 &&
          message.find(" is not a slot from 0 to 31") != std::string::npos)
        return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string dir = "fuzz/";
  const std::string iniPath = dir + config::kIniFileName;

  config::ParseIniInteger(bytes);

  for (Edition edition : {Edition::Current, Edition::Earlier}) {
    vintok::testing::MemoryFileSystem files;
    files.files[iniPath] = bytes;
    config::EventConfig event;
    try {
      const auto summary = config::LoadEventConfig(event, dir, FixedClock(), edition, files);
      Check(summary.size() == 9);
      // The evaluation indexes the fob's slots with these.
      Check(event.StartControl >= 0 && event.StartControl < config::kSlotCount);
      Check(event.FinishControl >= 0 && event.FinishControl < config::kSlotCount);
    } catch (const std::runtime_error& error) {
      Check(IsOperatorMessage(error.what()));
    }
    Check(files.files.at(iniPath) == bytes);  // reading never writes
  }

  // A value written into whatever the file holds reads back as written, and
  // the file still reads back after a second write.
  vintok::testing::MemoryFileSystem files;
  files.files[iniPath] = bytes;
  config::IniFile ini(iniPath, files);
  ini.WriteString("Event", "Files", "results2012");
  Check(ini.ReadString("Event", "Files", "") == "results2012");
  ini.WriteInteger("FoxNumber", "Box7", -12);
  Check(ini.ReadInteger("FoxNumber", "Box7", 0) == -12);
  Check(ini.ReadString("Event", "Files", "") == "results2012");
  return 0;
}
