#include "ibutton/simulated_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "ibutton/default_port.h"
#include "ibutton/null_port.h"
#include "ibutton/saved_port.h"
#include "test_files.h"

namespace vintok::ibutton {
namespace {

// A fob file of its own for each test, removed at the end.
class FobFile {
 public:
  explicit FobFile(const std::string& name)
      : path_((std::filesystem::temp_directory_path() /
               ("vintok-sim-" + name + "-" + std::to_string(std::random_device{}()) + ".txt"))
                  .string()) {
    std::filesystem::remove(path_);
  }
  ~FobFile() { std::filesystem::remove(path_); }
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  void Remove() const { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<int16_t> RomConversation(OneWirePort& port, int32_t handle) {
  std::vector<int16_t> bytes{port.Reset(handle), port.TouchByte(handle, 0x33)};
  for (int i = 0; i < 8; ++i) bytes.push_back(port.TouchByte(handle, 0xFF));
  return bytes;
}

TEST(SimulatedPort, IsTheDefaultPortAndNamesItsVersion) {
  disk::DiskFileSystem disk;
  SimulatedPort port("fob.txt", disk);
  EXPECT_EQ(port.DefaultPort(), SimulatedPort::kPort);
  EXPECT_EQ(port.Version(), "simulated 1-Wire port 1.0 (fob.txt)");
}

TEST(SimulatedPort, OnlyTheLatestOpenSessionIsServed) {
  FobFile fob("sessions");
  fob.Write("rom = 01 02 03 04 05 06 07 08\n");
  disk::DiskFileSystem disk;
  SimulatedPort port(fob.path(), disk);

  EXPECT_EQ(port.OpenSession({SimulatedPort::kPort.number + 1, SimulatedPort::kPort.type}), 0);
  const int32_t first = port.OpenSession(SimulatedPort::kPort);
  const int32_t second = port.OpenSession(SimulatedPort::kPort);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  // The first session was never ended, but a newer one replaced it.
  EXPECT_EQ(port.PreparePort(first), -1);
  EXPECT_EQ(port.ReadRom(first), -1);
  EXPECT_EQ(port.Reset(first), -1);
  EXPECT_EQ(port.TouchByte(first, 0xFF), -1);
  EXPECT_EQ(port.EndSession(first), -1);

  EXPECT_EQ(port.PreparePort(second), 1);
  EXPECT_EQ(port.ReadRom(second), 1);
  EXPECT_EQ(RomConversation(port, second), (std::vector<int16_t>{1, 0x33, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(port.EndSession(second), 1);
  EXPECT_EQ(port.Reset(second), -1);  // ended
  EXPECT_EQ(port.EndSession(second), -1);
  EXPECT_EQ(port.Reset(0), -1);
}

TEST(SimulatedPort, EverySessionLooksAtTheFileAgain) {
  FobFile fob("swap");
  disk::DiskFileSystem disk;
  SimulatedPort port(fob.path(), disk);
  auto start = [&] { return port.OpenSession(SimulatedPort::kPort); };

  // No file: no presence pulse, the line stays high.
  int32_t h = start();
  EXPECT_GT(h, 0);
  EXPECT_EQ(RomConversation(port, h),
            (std::vector<int16_t>{0, 0x33, 255, 255, 255, 255, 255, 255, 255, 255}));

  fob.Write("rom = 01 02 03 04 05 06 07 08\n");
  EXPECT_EQ(RomConversation(port, h)[0], 0);  // the open session keeps what it found
  h = start();
  EXPECT_EQ(RomConversation(port, h), (std::vector<int16_t>{1, 0x33, 1, 2, 3, 4, 5, 6, 7, 8}));

  fob.Write("rom = A1 A2 A3 A4 A5 A6 A7 A8\n");
  h = start();
  EXPECT_EQ(RomConversation(port, h),
            (std::vector<int16_t>{1, 0x33, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}));

  // A malformed file is nothing on the reader, and says why on stderr.
  fob.Write("rom = A1 A2 A3 A4 A5 A6 A7 A8\nslot 3 = soon\n");
  ::testing::internal::CaptureStderr();
  h = start();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            fob.path() + ":2: 'soon' is not a signed 32-bit number of seconds\n");
  EXPECT_EQ(RomConversation(port, h)[0], 0);

  fob.Remove();
  h = start();
  EXPECT_EQ(RomConversation(port, h)[2], 255);
}

#ifndef _WIN32
TEST(SimulatedPort, FifoAsTheFobFileIsRefusedWithOneLine) {
  FobFile fob("fifo");
  ASSERT_EQ(mkfifo(fob.path().c_str(), 0600), 0);
  disk::DiskFileSystem disk;
  SimulatedPort port(fob.path(), disk);
  ::testing::internal::CaptureStderr();
  const int32_t h = port.OpenSession(SimulatedPort::kPort);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), fob.path() + ": Not a regular file\n");
  EXPECT_EQ(RomConversation(port, h)[0], 0);  // nothing on the reader
}
#endif

// Which backend a port setting selects: the simulated port's fob path, or
// nothing for a port without a reader.
std::optional<std::string> SimulatedPath(OneWirePort* port) {
  if (auto* sim = dynamic_cast<SimulatedPort*>(port)) return sim->FobPath();
  EXPECT_NE(dynamic_cast<NullPort*>(port), nullptr);
  EXPECT_EQ(port->DefaultPort(), std::nullopt);
  return std::nullopt;
}

TEST(DefaultPort, SettingSelectsTheBackend) {
  const struct {
    const char* setting;
    std::optional<std::string> simPath;
  } cases[] = {
      {"sim:/tmp/fob.txt", "/tmp/fob.txt"},
      {"sim:relative fob.txt", "relative fob.txt"},
      {"sim:C:\\fobs\\a.txt", "C:\\fobs\\a.txt"},
      {"sim:", std::nullopt},  // no file named: no port
      {"", std::nullopt},
      {"SIM:/tmp/fob.txt", std::nullopt},
      {"simulated", std::nullopt},
      {" sim:/tmp/fob.txt", std::nullopt},
      {"usb1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    disk::DiskFileSystem disk;
    vintok::testing::FixedClock clock;
    auto port = PortForSetting(c.setting, disk, clock);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(SimulatedPath(port.get()), c.simPath);
  }
}

#ifdef __linux__
// The kernel's bus masters: this machine has none, so the port reports none.
TEST(DefaultPort, W1SettingsSelectTheKernelBackend) {
  for (const char* setting : {"w1", "w1:2"}) {
    SCOPED_TRACE(setting);
    disk::DiskFileSystem disk;
    vintok::testing::FixedClock clock;
    auto port = PortForSetting(setting, disk, clock);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(dynamic_cast<NullPort*>(port.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SimulatedPort*>(port.get()), nullptr);
  }
}
#endif

#ifndef _WIN32
// Outside Windows the 1-Wire layer keeps its default port in the environment;
// on Windows it is the vendor driver's own setting.
void SetPortSetting(const char* value) {
  if (value)
    setenv("ONEWIRE_DEFAULT_PORT", value, 1);
  else
    unsetenv("ONEWIRE_DEFAULT_PORT");
}

// Without the variable, the port this user saved (XDG_CONFIG_HOME/vintok32/port).
TEST(DefaultPort, ReadsTheOneWireLayersEnvironmentSetting) {
  const char* saved = std::getenv("ONEWIRE_DEFAULT_PORT");
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> restoreConfig =
      config ? std::optional<std::string>(config) : std::nullopt;
  vintok::testing::TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock;
  ASSERT_FALSE(SavePort(disk, SavedPortPath(dir.File("config"), ""), "sim:/tmp/saved.txt"));

  SetPortSetting("sim:/tmp/on-the-reader.txt");
  EXPECT_EQ(SimulatedPath(CreateDefaultPort(disk, clock).get()), "/tmp/on-the-reader.txt");
  SetPortSetting("");
  EXPECT_EQ(SimulatedPath(CreateDefaultPort(disk, clock).get()), std::nullopt);
  SetPortSetting(nullptr);
  EXPECT_EQ(SimulatedPath(CreateDefaultPort(disk, clock).get()), "/tmp/saved.txt");

  SetPortSetting(restore ? restore->c_str() : nullptr);
  if (restoreConfig)
    setenv("XDG_CONFIG_HOME", restoreConfig->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}
#endif  // _WIN32

}  // namespace
}  // namespace vintok::ibutton
