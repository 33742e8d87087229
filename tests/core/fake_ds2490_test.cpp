// The DS2490 stand-in spoken to in the data sheet's own requests through
// libusb, without the backend: what a later backend may rely on is what the
// chip does, so these cases come from the data sheet, not from our backend.
// Part of usb_ds2490_test, whose main() puts umockdev in place.

#include "fake_ds2490.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fob_fixture.h"
#include "ibutton/fob_file.h"

namespace vintok::ibutton {
namespace {

using testing::FakeDs2490;

// Setup packet values (Appendix 1 to 4).
constexpr uint8_t kControlCommand = 0x00;
constexpr uint8_t kCommunicationCommand = 0x01;
constexpr uint16_t kResetDevice = 0x0000;
constexpr uint16_t kImmediate = 0x0001;
constexpr uint16_t kResetFirst = 0x0100;
constexpr uint16_t kAlwaysNotify = 0x0400;
constexpr uint16_t kOneWireReset = 0x0042;
constexpr uint16_t kByteIo = 0x0052;
constexpr uint16_t kMatchAccess = 0x0064;
constexpr uint16_t kBlockIo = 0x0074;
constexpr uint16_t kSearchAccess = 0x00F4;
constexpr uint16_t kSearchOnly = 0x0008;  // SM
// READ STRAIGHT: byte 1 is 1 0 0 0 NTF ICP RST IM, byte 2 the preamble size.
constexpr uint16_t kReadStraight = 0x0080;
constexpr uint16_t kStraightNotify = 0x0008;
constexpr uint16_t kStraightResetFirst = 0x0002;

using vintok::testing::LoadFob;

// The first 128 bytes of the fob's memory, as Read Memory streams them.
std::vector<uint8_t> Memory(const FobImage& fob) {
  std::vector<uint8_t> bytes;
  for (const auto& values : fob.slotValues) {
    const uint32_t v = values.empty() ? 0xFFFFFFFFu : values.front();
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((v >> shift) & 0xFF);
  }
  return bytes;
}

// The adapter opened by hand: vendor requests on EP0, EP2 out, EP3 in and
// the EP1 status packet, nothing more.
class RawAdapter {
 public:
  RawAdapter() {
    libusb_init(&context_);
    handle_ = libusb_open_device_with_vid_pid(context_, 0x04FA, 0x2490);
    if (!handle_) throw std::runtime_error("the stand-in did not enumerate");
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    if (libusb_claim_interface(handle_, 0) != 0 || libusb_set_interface_alt_setting(handle_, 0, 3))
      throw std::runtime_error("the stand-in could not be claimed");
    Request(kControlCommand, kResetDevice, 0);
  }
  ~RawAdapter() {
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    libusb_exit(context_);
  }

  // The libusb result of a vendor request: 0, or LIBUSB_ERROR_PIPE for a STALL.
  int Request(uint8_t type, uint16_t value, uint16_t index) {
    const int result = libusb_control_transfer(handle_, 0x40, type, value, index, nullptr, 0, 500);
    return result < 0 ? result : 0;
  }
  int Command(uint16_t value, uint16_t index = 0) {
    return Request(kCommunicationCommand, value, index);
  }

  void Write(std::vector<uint8_t> bytes) {
    int moved = 0;
    ASSERT_EQ(libusb_bulk_transfer(handle_, 0x02, bytes.data(), static_cast<int>(bytes.size()),
                                   &moved, 500),
              0);
    ASSERT_EQ(moved, static_cast<int>(bytes.size()));
  }

  // Exactly `count` bytes from EP3 (empty when they do not come).
  std::vector<uint8_t> Read(size_t count) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
      uint8_t buffer[256];
      int moved = 0;
      if (libusb_bulk_transfer(handle_, 0x83, buffer, sizeof buffer, &moved, 500) != 0) return {};
      bytes.insert(bytes.end(), buffer, buffer + moved);
    }
    return bytes;
  }

  // The result registers of status packets until the chip is idle.
  std::vector<uint8_t> Results() {
    std::vector<uint8_t> results;
    for (int poll = 0; poll < 50; ++poll) {
      uint8_t packet[32];
      int got = 0;
      if (libusb_interrupt_transfer(handle_, 0x81, packet, sizeof packet, &got, 500) != 0) break;
      results.insert(results.end(), packet + 16, packet + got);
      if ((packet[8] & 0x20) && packet[11] == 0) break;
    }
    return results;
  }

 private:
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
};

FakeDs2490::Options WithFob(std::optional<FobImage> fob) {
  FakeDs2490::Options options;
  options.fob = std::move(fob);
  return options;
}

TEST(FakeDs2490, ResetReportsShortAbsenceAndArrival) {
  FakeDs2490 adapter(WithFob(std::nullopt));
  RawAdapter raw;
  ASSERT_EQ(raw.Command(kOneWireReset | kImmediate | kAlwaysNotify), 0);
  EXPECT_EQ(raw.Results(), std::vector<uint8_t>{0x01});  // NRS

  // A fob laid on: the device-detect byte, then a clean reset.
  adapter.SetFob(LoadFob("worked-example.txt"));
  ASSERT_EQ(raw.Command(kOneWireReset | kImmediate | kAlwaysNotify), 0);
  EXPECT_EQ(raw.Results(), (std::vector<uint8_t>{0xA5, 0x00}));

  // Shorted: SH, even without NTF, and the line reads zeros.
  adapter.ShortLine(true);
  ASSERT_EQ(raw.Command(kOneWireReset | kImmediate), 0);
  EXPECT_EQ(raw.Results(), std::vector<uint8_t>{0x02});
  ASSERT_EQ(raw.Command(kByteIo | kImmediate, 0xFF), 0);
  EXPECT_EQ(raw.Read(1), std::vector<uint8_t>{0x00});
  adapter.ShortLine(false);
  ASSERT_EQ(raw.Command(kOneWireReset | kImmediate), 0);
  EXPECT_EQ(raw.Results(), std::vector<uint8_t>{});
}

// The communication commands of Appendix 2 run; only requests it does not
// define are STALLed.
TEST(FakeDs2490, RunsTheDefinedAccessCommands) {
  const FobImage fob = LoadFob("worked-example.txt");
  FakeDs2490 adapter(WithFob(fob));
  RawAdapter raw;
  const std::vector<uint8_t> rom(fob.rom.begin(), fob.rom.end());

  // READ STRAIGHT with a reset: Skip ROM, Read Memory, address 0 as the
  // preamble, then the 128 bytes of punch memory.
  raw.Write({0xCC, 0xF0, 0x00, 0x00});
  ASSERT_EQ(
      raw.Command(4 << 8 | kReadStraight | kStraightResetFirst | kStraightNotify | kImmediate, 128),
      0);
  EXPECT_EQ(raw.Read(128), Memory(fob));
  EXPECT_EQ(raw.Results(), std::vector<uint8_t>{0x00});

  // MATCH ACCESS addresses the fob by its registration number; a BLOCK I/O
  // then runs Read Memory from slot 1.
  raw.Write(rom);
  ASSERT_EQ(raw.Command(kMatchAccess | kImmediate | kResetFirst | kAlwaysNotify, 0x55), 0);
  EXPECT_EQ(raw.Results(), std::vector<uint8_t>{0x00});
  raw.Write({0xF0, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(raw.Command(kBlockIo | kImmediate, 7), 0);
  const std::vector<uint8_t> memory = Memory(fob);
  std::vector<uint8_t> slot1 = {0xF0, 0x04, 0x00};
  slot1.insert(slot1.end(), memory.begin() + 4, memory.begin() + 8);
  EXPECT_EQ(raw.Read(7), slot1);
  // Another registration number: the fob stays silent.
  std::vector<uint8_t> other = rom;
  other[1] ^= 0x01;
  raw.Write(other);
  ASSERT_EQ(raw.Command(kMatchAccess | kImmediate | kResetFirst, 0x55), 0);
  raw.Write({0xF0, 0x00, 0x00, 0xFF});
  ASSERT_EQ(raw.Command(kBlockIo | kImmediate, 4), 0);
  EXPECT_EQ(raw.Read(4), (std::vector<uint8_t>{0xF0, 0x00, 0x00, 0xFF}));

  // SEARCH ACCESS with SM finds the one fob; asked for two, it says EOS.
  raw.Write(std::vector<uint8_t>(8, 0x00));
  ASSERT_EQ(raw.Command(kSearchAccess | kSearchOnly | kImmediate | kResetFirst | kAlwaysNotify,
                        2 << 8 | 0xF0),
            0);
  EXPECT_EQ(raw.Read(8), rom);
  EXPECT_EQ(raw.Results(), std::vector<uint8_t>{0x80});
  adapter.SetFob(std::nullopt);
  raw.Write(std::vector<uint8_t>(8, 0x00));
  ASSERT_EQ(raw.Command(kSearchAccess | kSearchOnly | kImmediate | kResetFirst, 1 << 8 | 0xF0), 0);
  EXPECT_EQ(raw.Results(), std::vector<uint8_t>{0x01});

  EXPECT_EQ(adapter.Snapshot().stalls, 0);
  // Undefined: a communication command 0x0B and a request type 3.
  EXPECT_EQ(raw.Command(0x000B | kImmediate), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(raw.Request(3, 0, 0), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(adapter.Snapshot().stalls, 2);
}

// A BLOCK I/O sent before its data waits for the data instead of running
// short, and the command behind it waits too.
TEST(FakeDs2490, BlockIoWaitsForLateData) {
  const FobImage fob = LoadFob("worked-example.txt");
  FakeDs2490 adapter(WithFob(fob));
  RawAdapter raw;
  ASSERT_EQ(raw.Command(kOneWireReset | kImmediate), 0);
  ASSERT_EQ(raw.Command(kBlockIo | kImmediate, 8), 0);
  ASSERT_EQ(raw.Command(kByteIo | kImmediate, 0xFF), 0);
  EXPECT_EQ(adapter.Snapshot().lineBytes.size(), 0u);
  raw.Write({0xCC, 0xF0, 0x00});
  EXPECT_EQ(adapter.Snapshot().lineBytes.size(), 3u);
  raw.Write({0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  const std::vector<uint8_t> memory = Memory(fob);
  std::vector<uint8_t> expected = {0xCC, 0xF0, 0x00, 0x00};
  expected.insert(expected.end(), memory.begin(), memory.begin() + 5);
  EXPECT_EQ(raw.Read(9), expected);
  EXPECT_EQ(raw.Results(), std::vector<uint8_t>{});
}

// The chip's RESET DEVICE starts its 1-Wire side afresh; the alternate
// setting is the host's (SET_INTERFACE) and stays: EP1 keeps setting 3's
// polling every millisecond instead of setting 0's ten.
TEST(FakeDs2490, ChipResetKeepsTheAlternateSetting) {
  FakeDs2490::Options options = WithFob(std::nullopt);
  options.realTime = true;
  FakeDs2490 adapter(options);
  RawAdapter raw;  // setting 3, then RESET DEVICE
  const int before = adapter.Snapshot().statusReads;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(raw.Results(), std::vector<uint8_t>{});
  // 20 ms of polls at setting 3, 200 ms at setting 0; the rest is room for
  // a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(adapter.Snapshot().statusReads - before, 20);
}

}  // namespace
}  // namespace vintok::ibutton
