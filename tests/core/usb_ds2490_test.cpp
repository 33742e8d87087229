// The DS2490 USB backend against the stand-in adapter behind umockdev: libusb
// runs its real Linux backend, and every usbdevfs request it makes is
// answered by the stand-in (tests/support/fake_ds2490.*).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/config_loader.h"
#include "disk/disk_file_system.h"
#include "fake_ds2490.h"
#include "fixed_clock.h"
#include "fob_fixture.h"
#include "ibutton/adapter_finder.h"
#include "ibutton/default_port.h"
#include "ibutton/fob_file.h"
#include "ibutton/punch_reader.h"
#include "ibutton/usb_ds2490_port.h"
#include "plain_read_view.h"
#include "readflow/read_handler.h"
#include "test_files.h"
#include "worked_example.h"

namespace vintok::ibutton {
namespace {

using testing::FakeDs2490;
using Fault = FakeDs2490::Fault;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kTimeout{150};

using vintok::testing::Exists;
using vintok::testing::LoadFob;

// Slot values as the fob file gives them, FFFFFFFF for empty slots.
SlotValues FobSlots(const FobImage& fob) {
  SlotValues slots{};
  for (int i = 0; i < kSlotCount; ++i)
    slots[i] =
        static_cast<int32_t>(fob.slotValues[i].empty() ? 0xFFFFFFFFu : fob.slotValues[i].front());
  return slots;
}

FakeDs2490::Options WithFob(std::optional<FobImage> fob) {
  FakeDs2490::Options options;
  options.fob = std::move(fob);
  return options;
}

// A stand-in adapter and a backend for its setting, reporting into `reports`.
struct Rig {
  explicit Rig(FakeDs2490::Options options) : adapter(std::move(options)), port(Open()) {}

  std::unique_ptr<UsbDs2490Port> Open(std::string setting = "usb:") {
    UsbPortOptions options;
    options.transferTimeout = kTimeout;
    options.idleTimeout = kTimeout;
    options.report = [this](const std::string& text) { reports.push_back(text); };
    return std::make_unique<UsbDs2490Port>(*ParseUsbSetting(setting), adapterWaits, options);
  }

  int32_t Session() { return port->OpenSession(kUsbPort); }

  FobRead Read() {
    if (readerPort != port.get()) {
      reader = std::make_unique<PunchMemoryReader>(*port, fobPauses, Edition::Current, kUsbPort);
      readerPort = port.get();
    }
    return reader->Read();
  }

  FakeDs2490 adapter;
  vintok::testing::FixedClock fobPauses;  // the reader's pauses, passing at once
  // The backend waits for the adapter on the steady clock, as the program does.
  vintok::testing::FixedClock adapterWaits{vintok::testing::FixedClock::Waits::Real};
  std::vector<std::string> reports;
  std::unique_ptr<UsbDs2490Port> port;
  std::unique_ptr<PunchMemoryReader> reader;
  const UsbDs2490Port* readerPort = nullptr;
};

// The worked example's event in a folder of its own, for whole reads.
struct WorkedEvent {
  WorkedEvent() {
    std::filesystem::copy_file(std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini",
                               dir.File("vintok.ini"));
    config::LoadEventConfig(config, dir.Dir(), clock, Edition::Current, disk);
  }
  vintok::testing::TempDir dir;
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock;
  config::EventConfig config;
};

TEST(UsbPort, WorkedExampleIsLoggedAndExportedByteForByte) {
  WorkedEvent event;
  auto& [dir, disk, clock, config] = event;
  FakeDs2490 adapter(WithFob(LoadFob("worked-example.txt")));
  vintok::testing::FixedClock adapterWaits(vintok::testing::FixedClock::Waits::Real);
  std::unique_ptr<OneWirePort> port = PortForSetting(adapter.Setting(), disk, adapterWaits);
  const std::optional<PortAddress> address = port->DefaultPort();
  ASSERT_EQ(address, kUsbPort);
  EXPECT_EQ(adapter.Snapshot().kernelDriverBound, true);

  PunchMemoryReader reader(*port, clock, Edition::Current, *address);
  readflow::ReadHandler handler(reader, disk, Edition::Current, clock);
  vintok::testing::PlainView view;
  EXPECT_EQ(handler.Read(view, config).end, readflow::ReadEnd::Exported);
  EXPECT_EQ(view.romText, "890092119094460539");
  EXPECT_EQ(vintok::testing::ReadBytes(dir.File("ibutton.log")),
            vintok::testing::ExpectedText("worked_example.log"));
  EXPECT_EQ(vintok::testing::ReadBytes(dir.File("ibutton.kor")),
            vintok::testing::ExpectedText("worked_example.kor"));

  // The kernel's driver was moved aside for the read and is back once the
  // program lets go of the adapter.
  FakeDs2490::Report held = adapter.Snapshot();
  EXPECT_FALSE(held.kernelDriverBound);
  EXPECT_TRUE(held.interfaceClaimed);
  EXPECT_EQ(held.detaches, 1);
  EXPECT_EQ(held.stalls, 0);
  // Read ROM and the registration number, then two passes of Skip ROM, Read
  // Memory, two address bytes and the punch memory.
  EXPECT_EQ(held.lineResets, 3);
  EXPECT_EQ(held.lineBytes.size(),
            static_cast<size_t>(1 + fob::kRegistrationBytes + 2 * (4 + fob::kMemoryBytes)));
  port.reset();
  FakeDs2490::Report released = adapter.Snapshot();
  EXPECT_TRUE(released.kernelDriverBound);
  EXPECT_FALSE(released.interfaceClaimed);
  EXPECT_EQ(released.reattaches, 1);
}

// A shorted line reads as a fob of zeros; the chip says so only in the
// reset's SH. The read fails as any unreadable fob does, nothing is logged,
// exported or archived, and standard error names the short once.
TEST(UsbPort, ShortedLineFailsTheReadAndWritesNothing) {
  WorkedEvent event;
  auto& [dir, disk, clock, config] = event;
  Rig rig(WithFob(LoadFob("worked-example.txt")));
  rig.adapter.ShortLine(true);
  PunchMemoryReader reader(*rig.port, clock, Edition::Current, kUsbPort);
  readflow::ReadHandler handler(reader, disk, Edition::Current, clock);
  vintok::testing::PlainView view;
  EXPECT_EQ(handler.Read(view, config).end, readflow::ReadEnd::NoFob);
  EXPECT_EQ(view.report, "READ FAILED, TRY AGAIN");
  for (const char* name : {"ibutton.log", "ibutton.kor", "ibutton.reads.csv"})
    EXPECT_FALSE(Exists(dir.File(name))) << name;
  const std::string problem =
      "1-" + std::to_string(rig.adapter.Address()) + ": the 1-Wire line is shorted";
  EXPECT_EQ(rig.reports, std::vector<std::string>{problem});

  rig.adapter.ShortLine(false);
  EXPECT_EQ(handler.Read(view, config).end, readflow::ReadEnd::Exported);
  EXPECT_EQ(view.romText, "890092119094460539");
}

TEST(UsbPort, ResetReportsPresenceAndItsAbsence) {
  Rig rig(WithFob(LoadFob("worked-example.txt")));
  const int32_t handle = rig.Session();
  ASSERT_EQ(rig.port->PreparePort(handle), 1);
  EXPECT_EQ(rig.port->Reset(handle), 1);
  EXPECT_EQ(rig.port->TouchByte(handle, 0x33), 0x33);
  EXPECT_EQ(rig.port->TouchByte(handle, 0xFF), 0x0C);
  rig.adapter.SetFob(std::nullopt);
  EXPECT_EQ(rig.port->Reset(handle), 0);
  EXPECT_EQ(rig.port->TouchByte(handle, 0xFF), 0xFF);
  EXPECT_EQ(rig.port->Problem(), "");

  // A block moves Skip ROM, Read Memory, the address and the first slot.
  rig.adapter.SetFob(LoadFob("worked-example.txt"));
  EXPECT_EQ(rig.port->Reset(handle), 1);
  const uint8_t sent[7] = {0xCC, 0xF0, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
  int16_t seen[7] = {};
  const int controlBefore = rig.adapter.Snapshot().controlRequests;
  rig.port->TouchBlock(handle, sent, seen, 7);
  EXPECT_EQ(std::vector<int16_t>(seen, seen + 7),
            (std::vector<int16_t>{0xCC, 0xF0, 0x00, 0x00, 0x4F, 0xE0, 0x31}));  // 1340092800
  EXPECT_EQ(rig.adapter.Snapshot().controlRequests, controlBefore + 1);
  EXPECT_EQ(rig.adapter.Snapshot().bulkOut, 1);
}

// Each fault mid-read fails that read (within a few time-outs, never with a
// value the fob did not hold) and the next read, on the adapter as it comes
// back, is whole again.
struct FaultCase {
  const char* name;
  Fault fault;
  const char* problem;
};

class UsbFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UsbFault, FailsTheReadAndTheNextReadWorks) {
  Rig rig(WithFob(LoadFob("worked-example.txt")));
  ASSERT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  const std::string name = "1-" + std::to_string(rig.adapter.Address());

  rig.adapter.QueueFault(GetParam().fault, 60);
  const Clock::time_point start = Clock::now();
  const FobRead failed = rig.Read();
  EXPECT_EQ(failed.outcome, ReadOutcome::Failed);
  // No hang: once the fault struck, the read stops talking to the adapter
  // after at most the rest of the exchange that finds it out (a block's
  // command and its answer), whatever the load.
  const int afterFault = rig.adapter.Snapshot().transfersSinceFault;
  EXPECT_GE(afterFault, 0);
  EXPECT_LE(afterFault, 2);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(rig.port->Problem(), name + ": " + GetParam().problem);
  EXPECT_EQ(rig.reports, std::vector<std::string>{rig.port->Problem()});

  if (GetParam().fault == Fault::Unplug) {
    // Nothing to read until it is back, and then under a new address.
    EXPECT_EQ(rig.Read().outcome, ReadOutcome::Failed);
    EXPECT_EQ(rig.port->Problem(), "no DS2490 adapter found (is it plugged in?)");
    rig.adapter.Replug();
  }
  const FobRead again = rig.Read();
  EXPECT_EQ(again.outcome, ReadOutcome::Verified);
  EXPECT_EQ(again.table.punch, FobSlots(LoadFob("worked-example.txt")));
  EXPECT_EQ(rig.port->Problem(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbFault,
    ::testing::Values(
        FaultCase{"Unplugged", Fault::Unplug, "the adapter was unplugged"},
        FaultCase{"Stall", Fault::Stall, "an answer of the adapter was lost or garbled"},
        FaultCase{"NeverIdle", Fault::NeverIdle, "an answer of the adapter was lost or garbled"},
        FaultCase{"Silent", Fault::Silent, "an answer of the adapter was lost or garbled"},
        FaultCase{"ShortStatus", Fault::ShortStatus,
                  "an answer of the adapter was lost or garbled"},
        FaultCase{"ExtraData", Fault::ExtraData, "an answer of the adapter was lost or garbled"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbPort, SecondProgramGetsBusy) {
  Rig rig(WithFob(LoadFob("worked-example.txt")));
  ASSERT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  const std::string name = "1-" + std::to_string(rig.adapter.Address());

  std::unique_ptr<UsbDs2490Port> second = rig.Open(rig.adapter.Setting());
  const int32_t handle = second->OpenSession(kUsbPort);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(second->PreparePort(handle), 0);
  EXPECT_EQ(second->TouchByte(handle, 0xFF), -1);
  EXPECT_EQ(second->Problem(), name + ": busy, another program is using it");

  // The first keeps the adapter; once it lets go, the second gets it.
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  rig.readerPort = nullptr;
  rig.port.reset();
  const int32_t later = second->OpenSession(kUsbPort);
  EXPECT_EQ(second->PreparePort(later), 1);
  EXPECT_EQ(second->Reset(later), 1);
  EXPECT_EQ(second->Problem(), "");
}

TEST(UsbPort, KernelDriverThatWillNotLetGoIsNamed) {
  FakeDs2490::Options options = WithFob(LoadFob("worked-example.txt"));
  options.detachRefused = true;
  Rig rig(options);
  const int32_t handle = rig.Session();
  EXPECT_EQ(rig.port->PreparePort(handle), 0);
  EXPECT_EQ(rig.port->Problem(),
            "1-5: the kernel's ds2490 driver holds the adapter and will not let it go: unload it "
            "(modprobe -r ds2490)");
  EXPECT_TRUE(rig.adapter.Snapshot().kernelDriverBound);
}

TEST(UsbPort, NoAdapterMeansNoDefaultPort) {
  Rig rig(WithFob(std::nullopt));
  EXPECT_EQ(rig.port->DefaultPort(), kUsbPort);
  EXPECT_EQ(rig.Open("usb:1-77")->DefaultPort(), std::nullopt);
  EXPECT_EQ(rig.Open("usb:2-5")->DefaultPort(), std::nullopt);
  EXPECT_EQ(rig.Open(rig.adapter.Setting())->DefaultPort(), kUsbPort);
  rig.adapter.Unplug();
  EXPECT_EQ(rig.Open()->DefaultPort(), std::nullopt);
}

// "usb:" with two adapters plugged in reads on one and says which; a setting
// that names one reads on it without a word.
TEST(UsbPort, SeveralAdaptersNameTheOneTaken) {
  FakeDs2490::Options options = WithFob(LoadFob("worked-example.txt"));
  options.twins = 1;
  Rig rig(options);
  ASSERT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  ASSERT_EQ(rig.reports.size(), 1u);
  const std::string first = "1-" + std::to_string(rig.adapter.Address());
  const std::string second = "1-" + std::to_string(rig.adapter.Address() + 1);
  const std::string told = rig.reports[0];
  EXPECT_TRUE(told == "2 DS2490 adapters found; reading on " + first +
                          " (usb:BUS-ADDRESS chooses another)" ||
              told == "2 DS2490 adapters found; reading on " + second +
                          " (usb:BUS-ADDRESS chooses another)")
      << told;
  EXPECT_EQ(rig.port->Problem(), "");

  rig.reports.clear();
  rig.readerPort = nullptr;
  rig.port.reset();
  rig.port = rig.Open("usb:" + second);
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  EXPECT_EQ(rig.reports, std::vector<std::string>{});
}

// Every DS2490 plugged in is an adapter to choose from, by bus and address.
TEST(UsbPort, FinderListsEveryAdapter) {
  FakeDs2490::Options options = WithFob(std::nullopt);
  options.twins = 1;
  FakeDs2490 adapter(options);
  vintok::testing::TempDir empty;
  AdapterSearch search;
  search.serialFolder = empty.File("by-id");
  search.w1.openSocket = [] { return -1; };
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock;
  const std::string first = "usb:1-" + std::to_string(adapter.Address());
  const std::string second = "usb:1-" + std::to_string(adapter.Address() + 1);
  EXPECT_EQ(
      FindAdapters(disk, clock, search),
      (std::vector<FoundAdapter>{{first, "DS2490 USB adapter"}, {second, "DS2490 USB adapter"}}));
}

// A "usb:" setting in a form the layer does not know gives no port, as any
// unknown setting, and says which forms there are.
TEST(UsbSetting, MalformedSettingSaysTheForm) {
  for (const char* setting : {"usb:x", "usb:1-5-3", "usb:1", "usb:1-5x"}) {
    std::vector<std::string> reports;
    UsbPortOptions options;
    options.report = [&](const std::string& text) { reports.push_back(text); };
    vintok::testing::FixedClock clock;
    const std::unique_ptr<OneWirePort> port = CreateUsbPort(setting, clock, options);
    ASSERT_NE(port, nullptr) << setting;
    EXPECT_EQ(port->DefaultPort(), std::nullopt);
    EXPECT_EQ(reports, std::vector<std::string>{
                           "\"" + std::string(setting) +
                           "\" is not a USB port setting: write usb: (the adapter plugged in) or "
                           "usb:BUS-ADDRESS with the numbers lsusb shows (Bus 001 Device 005 is "
                           "usb:1-5)"});
  }
  vintok::testing::FixedClock clock;
  EXPECT_EQ(CreateUsbPort("serial:/dev/ttyUSB0", clock), nullptr);
  EXPECT_EQ(CreateUsbPort("usb1-5", clock), nullptr);
}

TEST(UsbSetting, NamesTheAdapter) {
  struct Case {
    const char* setting;
    std::optional<std::pair<int, int>> address;
  };
  const Case cases[] = {{"usb:", std::pair{0, 0}},
                        {"usb:1-5", std::pair{1, 5}},
                        {"usb:3-127", std::pair{3, 127}},
                        {"usb:1", std::nullopt},
                        {"usb:1-", std::nullopt},
                        {"usb:-5", std::nullopt},
                        {"usb:1-5x", std::nullopt},
                        {"usb1-5", std::nullopt},
                        {"serial:/dev/ttyUSB0", std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<UsbAdapterAddress> parsed = ParseUsbSetting(c.setting);
    ASSERT_EQ(parsed.has_value(), c.address.has_value()) << c.setting;
    if (parsed) {
      EXPECT_EQ(parsed->bus, c.address->first) << c.setting;
      EXPECT_EQ(parsed->address, c.address->second) << c.setting;
    }
  }
}

}  // namespace
}  // namespace vintok::ibutton

int main(int argc, char** argv) {
  vintok::testing::PreloadUmockdev(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
