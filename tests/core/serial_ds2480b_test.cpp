#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/fob_memory.h"
#include "disk/disk_file_system.h"
#include "fake_ds2480b.h"
#include "ibutton/adapter_finder.h"
#include "ibutton/default_port.h"
#include "ibutton/fob_file.h"
#include "ibutton/punch_reader.h"
#include "ibutton/serial_ds2480b_port.h"
#include "readflow/registration_display.h"
#include "test_files.h"

namespace vintok::ibutton {
namespace {

using testing::FakeDs2480b;
using Fault = FakeDs2480b::Fault;
using std::chrono::milliseconds;
using Clock = clock::SteadyClock;

// Both on the stand-in chip's clock, which stands still while a busy machine
// keeps the chip from its bytes.
constexpr milliseconds kTimeout{400};
// The stand-in reads the host's rate when a byte arrives; a generous wait
// around rate changes keeps the terminal from blurring them.
constexpr milliseconds kSettle{40};

// Configuration value codes the backend must leave in the chip: 1.37 V/us
// slew rate, 10 us write-1 low time, 8 us sample offset (data sheet Table 4).
constexpr int kSlewCode = 3;
constexpr int kWrite1LowCode = 2;
constexpr int kSampleOffsetCode = 5;

FobImage LoadFixtureFob() {
  disk::DiskFileSystem disk;
  std::optional<FobImage> fob =
      LoadFobFile(disk, std::string(VINTOK_TEST_DATA_DIR) + "/serial_fob.txt");
  if (!fob) throw std::runtime_error("tests/data/serial_fob.txt did not load");
  return *fob;
}

// Slot values as the fob file gives them, FFFFFFFF for empty slots.
std::array<int32_t, kSlotCount> ExpectedSlots(const FobImage& fob) {
  std::array<int32_t, kSlotCount> slots{};
  for (int i = 0; i < kSlotCount; ++i)
    slots[i] =
        static_cast<int32_t>(fob.slotValues[i].empty() ? 0xFFFFFFFFu : fob.slotValues[i].front());
  return slots;
}

// A stand-in adapter and a backend on its terminal, reporting into `reports`.
struct Rig {
  explicit Rig(FakeDs2480b::Options options, int fastRate = 115200)
      : adapter(std::move(options)), port(Open(fastRate)) {}

  std::unique_ptr<SerialDs2480bPort> Open(int fastRate) {
    SerialPortOptions options;
    options.exchangeTimeout = kTimeout;
    options.settle = kSettle;
    options.fastRate = fastRate;
    options.report = [this](const std::string& text) { reports.push_back(text); };
    return std::make_unique<SerialDs2480bPort>(adapter.PortPath(), adapter.Clock(), options);
  }

  int32_t Session() { return port->OpenSession(kSerialPort); }

  // A whole read as the window does it, without the pauses. The reader
  // lives as long as the window: it sets the port up once.
  FobRead Read() {
    if (readerPort != port.get()) {
      reader = std::make_unique<PunchMemoryReader>(*port, fobPauses, Edition::Current, kSerialPort);
      readerPort = port.get();
    }
    return reader->Read();
  }

  std::string Path() const { return adapter.PortPath(); }
  clock::SteadyTime Now() { return adapter.Clock().Now(); }

  FakeDs2480b adapter;
  vintok::testing::FixedClock fobPauses;  // the reader's pauses, passing at once
  std::vector<std::string> reports;
  std::unique_ptr<SerialDs2480bPort> port;
  std::unique_ptr<PunchMemoryReader> reader;
  const SerialDs2480bPort* readerPort = nullptr;
};

FakeDs2480b::Options WithFob(std::optional<FobImage> fob) {
  FakeDs2480b::Options options;
  options.fob = std::move(fob);
  return options;
}

class SerialWholeRead : public ::testing::TestWithParam<int> {};

TEST_P(SerialWholeRead, MatchesTheFobFile) {
  const FobImage fob = LoadFixtureFob();
  Rig rig(WithFob(fob), GetParam());

  const FobRead read = rig.Read();
  ASSERT_EQ(read.outcome, ReadOutcome::Verified);
  EXPECT_EQ(read.rom->bytesRead, fob.rom);
  EXPECT_EQ(readflow::DisplayOf(*read.rom).text, "928833686191931547");
  EXPECT_EQ(read.table.punch, ExpectedSlots(fob));
  EXPECT_EQ(read.table.verify, ExpectedSlots(fob));
  EXPECT_EQ(rig.port->SessionRate(), GetParam());
  EXPECT_EQ(rig.port->Problem(), "");
  EXPECT_TRUE(rig.reports.empty());

  const FakeDs2480b::Report chip = rig.adapter.Snapshot();
  EXPECT_EQ(chip.hostOpens, 1);
  EXPECT_EQ(chip.masterResets, 1);
  EXPECT_EQ(chip.calibrations, 1);
  EXPECT_EQ(chip.chipRate, GetParam());
  EXPECT_EQ(chip.oneWireSpeed, 1);  // flexible: the long-line timing applies
  EXPECT_EQ(chip.parameters[1], kSlewCode);
  EXPECT_EQ(chip.parameters[4], kWrite1LowCode);
  EXPECT_EQ(chip.parameters[5], kSampleOffsetCode);
  // Read ROM and the registration number, then two passes of Skip ROM, Read
  // Memory, two address bytes and the punch memory.
  EXPECT_EQ(chip.lineResets, 3);
  EXPECT_EQ(chip.lineBytes.size(),
            static_cast<size_t>(1 + fob::kRegistrationBytes + 2 * (4 + fob::kMemoryBytes)));
  EXPECT_EQ(chip.unexpectedBytes, 0);
  EXPECT_EQ(chip.overrunBytes, 0);
  EXPECT_EQ(chip.lostBytes, GetParam() == 9600 ? 0 : 1);  // the rate change's own answer

  // The next session finds the chip in step: it asks for the rate instead of
  // resetting the chip.
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  EXPECT_EQ(rig.adapter.Snapshot().calibrations, 1);
  EXPECT_EQ(rig.adapter.Snapshot().hostOpens, 1);
  EXPECT_EQ(rig.adapter.Snapshot().unexpectedBytes, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, SerialWholeRead, ::testing::Values(9600, 19200, 115200),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(SerialPort, ResetAnswersMapToTheDriverResults) {
  Rig rig(WithFob(LoadFixtureFob()));
  int32_t handle = rig.Session();
  ASSERT_EQ(rig.port->PreparePort(handle), 1);
  EXPECT_EQ(rig.port->Reset(handle), 1);  // presence pulse

  // A shorted line: the reset fails and so does every byte until a reset
  // finds the line sound again; the chip is not asked for them.
  rig.adapter.ShortLine(true);
  EXPECT_EQ(rig.port->Reset(handle), -1);
  EXPECT_EQ(rig.port->Problem(), rig.Path() + ": the 1-Wire line is shorted");
  const size_t lineBytes = rig.adapter.Snapshot().lineBytes.size();
  EXPECT_EQ(rig.port->TouchByte(handle, 0x33), -1);
  EXPECT_EQ(rig.port->TouchByte(handle, 0xFF), -1);
  EXPECT_EQ(rig.adapter.Snapshot().lineBytes.size(), lineBytes);
  rig.adapter.ShortLine(false);
  EXPECT_EQ(rig.port->Reset(handle), 1);
  EXPECT_EQ(rig.port->TouchByte(handle, 0x33), 0x33);

  // Nothing on the reader: no presence, and the line reads all ones.
  rig.adapter.SetFob(std::nullopt);
  EXPECT_EQ(rig.port->Reset(handle), 0);
  EXPECT_EQ(rig.port->TouchByte(handle, 0xFF), 0xFF);
}

TEST(SerialPort, ShortedLineFailsTheRead) {
  Rig rig(WithFob(LoadFixtureFob()));
  ASSERT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  rig.adapter.ShortLine(true);
  // All zeros would read as a registration number 0 with every slot 0.
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Failed);
  rig.adapter.ShortLine(false);
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
}

// A bridge counts as an adapter when a DS2480B answers behind it; a tty
// with nothing that answers (here /dev/null, a character device) does not.
TEST(SerialPort, FinderListsTheBridgesWhoseChipAnswers) {
  Rig rig(WithFob(std::nullopt));
  vintok::testing::TempDir byId;
  std::filesystem::create_symlink(rig.Path(), byId.File("usb-FTDI_DS9097U-if00-port0"));
  std::filesystem::create_symlink("/dev/null", byId.File("usb-Other_Modem-if00"));
  AdapterSearch search;
  search.serialFolder = byId.File("");
  search.serialFolder.pop_back();
  search.w1.openSocket = [] { return -1; };
  search.serial.exchangeTimeout = kTimeout;
  search.serial.settle = kSettle;
  disk::DiskFileSystem disk;
  std::vector<FoundAdapter> bridges;
  for (const FoundAdapter& found : FindAdapters(disk, rig.adapter.Clock(), search))
    if (found.setting.starts_with("serial:")) bridges.push_back(found);
  EXPECT_EQ(bridges,
            (std::vector<FoundAdapter>{
                {"serial:" + byId.File("usb-FTDI_DS9097U-if00-port0"), "DS2480B serial adapter"}}));
}

TEST(SerialPort, ModeByteAsDataIsSentTwiceAndLeavesDataMode) {
  Rig rig(WithFob(std::nullopt));
  const int32_t handle = rig.Session();
  ASSERT_EQ(rig.port->PreparePort(handle), 1);
  EXPECT_EQ(rig.port->Reset(handle), 0);
  for (int16_t b : {0xE3, 0xE1, 0xE3, 0xE3, 0x00, 0xFF})
    EXPECT_EQ(rig.port->TouchByte(handle, b), b);
  // After a data 0xE3 the chip is back in Data Mode: a reset still works.
  EXPECT_EQ(rig.port->Reset(handle), 0);
  EXPECT_EQ(rig.port->TouchByte(handle, 0xE3), 0xE3);
  const FakeDs2480b::Report chip = rig.adapter.Snapshot();
  EXPECT_EQ(chip.lineBytes, (std::vector<uint8_t>{0xE3, 0xE1, 0xE3, 0xE3, 0x00, 0xFF, 0xE3}));
  EXPECT_EQ(chip.lineResets, 2);
  EXPECT_EQ(chip.unexpectedBytes, 0);
}

// A block keeps no more bytes in flight than the chip can hold: at 9600
// bit/s the serial line paces it and the whole block goes in one write; at
// 115200 bit/s the chip's one-byte buffer would overflow.
TEST(SerialPort, BlockKeepsTheChipFromOverrunning) {
  const uint8_t sent[] = {0xFF, 0xE3, 0x00, 0xE3, 0xE3, 0xFF, 0xA5};
  for (int rate : {9600, 115200}) {
    SCOPED_TRACE(rate);
    Rig rig(WithFob(std::nullopt), rate);
    const int32_t handle = rig.Session();
    ASSERT_EQ(rig.port->PreparePort(handle), 1);
    EXPECT_EQ(rig.port->Reset(handle), 0);
    const int writes = rig.adapter.Snapshot().hostWrites;
    int16_t seen[std::size(sent)];
    rig.port->TouchBlock(handle, sent, seen, std::size(sent));
    EXPECT_EQ(std::vector<int16_t>(seen, seen + std::size(sent)),
              std::vector<int16_t>(sent, sent + std::size(sent)));
    const FakeDs2480b::Report chip = rig.adapter.Snapshot();
    EXPECT_EQ(chip.lineBytes, std::vector<uint8_t>(sent, sent + std::size(sent)));
    EXPECT_EQ(chip.overrunBytes, 0);
    if (rate == 9600) {
      EXPECT_EQ(chip.hostWrites - writes, 1);
    }
    EXPECT_EQ(rig.port->Reset(handle), 0);
  }
}

// One answer lost, doubled, garbled or late: that call fails after at most
// one timeout, every later call of the session fails at once without a byte
// to the chip, and the next session reads correctly again.
TEST(SerialPort, LostExchangeEndsTheSessionAndTheNextOneRecovers) {
  const FobImage fob = LoadFixtureFob();
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    bool stall;
  } cases[] = {
      {"dropped answer", Fault::Drop, false},
      {"doubled answer", Fault::Duplicate, false},
      {"garbled echo", Fault::Corrupt, false},
      {"stalled chip", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(WithFob(fob));
    int32_t handle = rig.Session();
    ASSERT_EQ(rig.port->PreparePort(handle), 1);
    ASSERT_EQ(rig.port->Reset(handle), 1);
    ASSERT_EQ(rig.port->TouchByte(handle, 0x33), 0x33);
    ASSERT_EQ(rig.port->TouchByte(handle, 0xFF), fob.rom[0]);

    // 0xCC is answered by an echo: a garbled one has a 1 where 0 was sent.
    if (c.fault) rig.adapter.QueueFault(*c.fault);
    if (c.stall) rig.adapter.Stall(kTimeout * 2);
    Clock::time_point start = rig.Now();
    EXPECT_EQ(rig.port->TouchByte(handle, 0xCC), -1);
    EXPECT_LE(rig.Now() - start, kTimeout);
    EXPECT_EQ(rig.port->Problem(),
              rig.Path() + ": an answer of the 1-Wire adapter was lost or garbled");

    const size_t sent = rig.adapter.Snapshot().lineBytes.size();
    start = rig.Now();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(rig.port->TouchByte(handle, 0xFF), -1);
    EXPECT_EQ(rig.port->Reset(handle), -1);
    EXPECT_EQ(rig.Now(), start);  // no wait at all
    // The stalled chip carries out the late byte once it is back; nothing else.
    const size_t expected = sent + (c.stall ? 1 : 0);
    for (int i = 0; i < 1000 && rig.adapter.Snapshot().lineBytes.size() < expected; ++i)
      std::this_thread::sleep_for(milliseconds(2));
    EXPECT_EQ(rig.adapter.Snapshot().lineBytes.size(), expected);

    // The next session does not trust the chip: master reset, calibration.
    const FobRead read = rig.Read();
    EXPECT_EQ(read.outcome, ReadOutcome::Verified);
    EXPECT_EQ(read.table.punch, ExpectedSlots(fob));
    EXPECT_EQ(rig.port->Problem(), "");
    EXPECT_EQ(rig.adapter.Snapshot().masterResets, 2);
    EXPECT_EQ(rig.adapter.Snapshot().calibrations, 2);
  }
}

TEST(SerialPort, GarbledResetAnswerIsNotTakenForALineState) {
  Rig rig(WithFob(LoadFixtureFob()));
  const int32_t handle = rig.Session();
  ASSERT_EQ(rig.port->PreparePort(handle), 1);
  rig.adapter.QueueFault(Fault::Corrupt);  // CD becomes DD: chip revision bits wrong
  EXPECT_EQ(rig.port->Reset(handle), -1);
  EXPECT_EQ(rig.port->TouchByte(handle, 0xFF), -1);
}

// A read byte garbled on the serial line cannot be told from a real one;
// the reader's two passes catch it and the read settles on the fob's value.
TEST(SerialPort, GarbledMemoryByteIsCaughtByTheVerifiedRead) {
  const FobImage fob = LoadFixtureFob();
  Rig rig(WithFob(fob));
  // Answers before it: at the session start three timing settings, the rate
  // change (its answer goes out at the new rate and is lost) and the rate
  // read back; registration reset and nine bytes; memory reset, four bytes.
  rig.adapter.QueueFault(Fault::Corrupt, 5 + 1 + 9 + 1 + 4);
  const FobRead read = rig.Read();
  EXPECT_EQ(read.outcome, ReadOutcome::Verified);
  EXPECT_EQ(read.table.punch, ExpectedSlots(fob));
  EXPECT_EQ(read.table.verify, ExpectedSlots(fob));
  EXPECT_EQ(rig.adapter.Snapshot().lineResets, 4);  // slot 0 was read a third time
}

// First a good read (the port is set up), then the adapter falls silent.
TEST(SerialPort, SilentAdapterFailsTheReadWithinSeconds) {
  Rig rig(WithFob(LoadFixtureFob()));
  ASSERT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  rig.adapter.Mute(true);
  const Clock::time_point start = rig.Now();
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Failed);  // the window shows "READ FAILED, TRY AGAIN"
  EXPECT_LT(rig.Now() - start, std::chrono::seconds(3));
  EXPECT_EQ(rig.port->Problem(), rig.Path() + ": the 1-Wire adapter does not answer");
  EXPECT_EQ(rig.reports.back(), rig.port->Problem());

  // With the default timeout too.
  SerialDs2480bPort plain(rig.Path(), rig.adapter.Clock(),
                          SerialPortOptions{.report = [](const std::string&) {}});
  vintok::testing::FixedClock fobPauses;
  PunchMemoryReader reader(plain, fobPauses, Edition::Current, kSerialPort);
  const Clock::time_point again = rig.Now();
  reader.Read();  // port not ready: the first read sets the port up
  EXPECT_FALSE(reader.SetupDone());
  EXPECT_LT(rig.Now() - again, std::chrono::seconds(3));

  // The adapter answers again: the next session finds it.
  rig.adapter.Mute(false);
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  EXPECT_EQ(rig.port->Problem(), "");
}

TEST(SerialPort, AdapterPulledOutMidRead) {
  Rig rig(WithFob(LoadFixtureFob()));
  const int32_t handle = rig.Session();
  ASSERT_EQ(rig.port->PreparePort(handle), 1);
  ASSERT_EQ(rig.port->Reset(handle), 1);
  rig.adapter.Vanish();
  const Clock::time_point start = rig.Now();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.port->TouchByte(handle, 0xFF), -1);
  EXPECT_LE(rig.Now() - start, kTimeout);

  // The terminal is gone: the next session cannot open it and fails at once.
  const Clock::time_point next = rig.Now();
  const int32_t second = rig.Session();
  EXPECT_GT(second, 0);
  EXPECT_EQ(rig.port->PreparePort(second), 0);
  EXPECT_EQ(rig.port->Reset(second), -1);
  EXPECT_EQ(rig.Now(), next);
  EXPECT_EQ(rig.port->Problem(), rig.Path() + ": no such port (is the adapter plugged in?)");
  EXPECT_EQ(rig.port->DefaultPort(), std::nullopt);
}

TEST(SerialPort, SecondOpenOfThePortIsBusy) {
  Rig rig(WithFob(LoadFixtureFob()));
  ASSERT_EQ(rig.Read().outcome, ReadOutcome::Verified);

  std::unique_ptr<SerialDs2480bPort> second = rig.Open(115200);
  const int32_t handle = second->OpenSession(kSerialPort);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(second->PreparePort(handle), 0);
  EXPECT_EQ(second->TouchByte(handle, 0xFF), -1);
  EXPECT_EQ(second->Problem(), rig.Path() + ": port busy, another program is using it");
  EXPECT_EQ(rig.reports, std::vector<std::string>{second->Problem()});

  // The first keeps its conversation; once it lets go, the second gets it.
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  EXPECT_EQ(rig.adapter.Snapshot().hostOpens, 1);
  rig.port.reset();
  const int32_t later = second->OpenSession(kSerialPort);
  EXPECT_EQ(second->PreparePort(later), 1);
  EXPECT_EQ(second->Reset(later), 1);
}

TEST(SerialPort, SecondProgramOnThePortIsBusy) {
  Rig rig(WithFob(LoadFixtureFob()));
  ASSERT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  const std::string command = std::string(VINTOK_SERIAL_PORT_USER) + " " + rig.Path() + " 2>&1";
  FILE* other = ::popen(command.c_str(), "r");
  ASSERT_NE(other, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, other)) output += buffer;
  const int status = ::pclose(other);
  EXPECT_EQ(output, "serial 1-Wire port " + rig.Path() +
                        ": port busy, another program is using it\nsetup 0\n");
  EXPECT_NE(status, 0);
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
}

TEST(SerialPort, FastRateFallsBackTo9600) {
  FakeDs2480b::Options options = WithFob(LoadFixtureFob());
  options.onlySlowRates = true;
  Rig rig(options);
  const FobRead read = rig.Read();
  EXPECT_EQ(read.outcome, ReadOutcome::Verified);
  EXPECT_EQ(rig.port->SessionRate(), 9600);
  const std::string note = rig.Path() + ": no answer at 115200 bit/s, reading at 9600 bit/s";
  EXPECT_EQ(rig.port->Problem(), note);
  EXPECT_EQ(rig.reports, std::vector<std::string>{note});
  FakeDs2480b::Report chip = rig.adapter.Snapshot();
  EXPECT_EQ(chip.chipRate, 9600);
  // Two tries at the fast rate, then back to 9600.
  EXPECT_EQ(chip.calibrations, 3);
  EXPECT_EQ(chip.parameters[1], kSlewCode);

  // Later sessions do not try again.
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  chip = rig.adapter.Snapshot();
  EXPECT_EQ(chip.calibrations, 3);
  EXPECT_EQ(chip.chipRate, 9600);
  EXPECT_EQ(rig.reports.size(), 1u);
}

TEST(SerialPort, ReopenedPortStartsLikeAChipAfterPowerOn) {
  Rig rig(WithFob(LoadFixtureFob()));
  ASSERT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  EXPECT_EQ(rig.adapter.Snapshot().chipRate, 115200);
  rig.port.reset();  // the program ends: the adapter loses its supply
  for (int i = 0; i < 200 && rig.adapter.Snapshot().masterResets < 2; ++i)
    std::this_thread::sleep_for(milliseconds(2));
  EXPECT_EQ(rig.adapter.Snapshot().chipRate, 9600);

  rig.port = rig.Open(115200);
  EXPECT_EQ(rig.Read().outcome, ReadOutcome::Verified);
  const FakeDs2480b::Report chip = rig.adapter.Snapshot();
  EXPECT_EQ(chip.hostOpens, 2);
  EXPECT_EQ(chip.chipRate, 115200);
  EXPECT_EQ(chip.unexpectedBytes, 0);
}

TEST(SerialPort, OnlyTheLatestSessionIsLive) {
  Rig rig(WithFob(LoadFixtureFob()));
  const int32_t first = rig.Session();
  const int32_t second = rig.Session();
  EXPECT_GT(first, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(rig.port->Reset(first), -1);
  EXPECT_EQ(rig.port->Reset(second), 1);
  EXPECT_EQ(rig.port->EndSession(first), 0);
  EXPECT_EQ(rig.port->EndSession(second), 1);
  EXPECT_EQ(rig.port->Reset(second), -1);
  EXPECT_EQ(rig.port->OpenSession({2, kSerialPort.type}), 0);
}

TEST(SerialSetting, NamesTheTty) {
  struct Case {
    const char* setting;
    std::optional<std::string> path;
  } cases[] = {
      {"serial:/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"serial:COM1", "COM1"},
      {"serial:", std::nullopt},
      {"serial", std::nullopt},
      {"Serial:/dev/ttyS0", std::nullopt},
      {"w1", std::nullopt},
      {"sim:/dev/ttyUSB0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSerialSetting(c.setting), c.path) << c.setting;
    disk::DiskFileSystem disk;
    vintok::testing::FixedClock clock;
    std::unique_ptr<OneWirePort> driver = PortForSetting(c.setting, disk, clock);
    auto* serial = dynamic_cast<SerialDs2480bPort*>(driver.get());
    EXPECT_EQ(serial != nullptr, c.path.has_value()) << c.setting;
    if (serial) {
      EXPECT_EQ(serial->Path(), *c.path);
    }
  }
}

TEST(SerialPort, DefaultPortNeedsACharacterDevice) {
  FakeDs2480b adapter(WithFob(std::nullopt));
  struct Case {
    std::string path;
    bool found;
  } cases[] = {
      {adapter.PortPath(), true},
      {"/dev/null", true},
      {std::string(VINTOK_TEST_DATA_DIR) + "/serial_fob.txt", false},
      {"/dev/no-such-tty", false},
  };
  for (const Case& c : cases) {
    SerialDs2480bPort port(c.path, adapter.Clock());
    const std::optional<PortAddress> expected =
        c.found ? std::optional<PortAddress>(kSerialPort) : std::nullopt;
    EXPECT_EQ(port.DefaultPort(), expected) << c.path;
  }
  // A character device that is no terminal never gets a chip to answer.
  SerialDs2480bPort notATty("/dev/null", adapter.Clock(),
                            SerialPortOptions{.report = [](const std::string&) {}});
  const int32_t handle = notATty.OpenSession(kSerialPort);
  EXPECT_EQ(notATty.PreparePort(handle), 0);
  EXPECT_EQ(notATty.Problem(), "/dev/null: not a serial port");
}

}  // namespace
}  // namespace vintok::ibutton
