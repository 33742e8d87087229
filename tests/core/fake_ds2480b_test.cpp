// The stand-in chip against its data sheet, spoken to as a host would: raw
// bytes on the terminal, no backend in between.

#include "fake_ds2480b.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base/fob_memory.h"

namespace vintok::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Command bytes as the data sheet gives them.
constexpr uint8_t kCalibrate = 0xC1;       // reset at standard speed, 9600 bit/s
constexpr uint8_t kReset = 0xC1;           // 1-Wire reset at standard speed
constexpr uint8_t kDataMode = 0xE1;        // Command Mode to Data Mode
constexpr uint8_t kCommandMode = 0xE3;     // Data Mode to Command Mode
constexpr uint8_t kRateTo115200 = 0x77;    // write RBR = 011
constexpr uint8_t kReadRate = 0x0F;        // read RBR
constexpr uint8_t kPresenceAnswer = 0xCD;  // 11 0 011 01

FobImage OneFob() {
  FobImage fob;
  fob.rom = {0x0C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  return fob;
}

// The host side of the terminal, raw 8N1.
class Host {
 public:
  explicit Host(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios settings{};
    if (fd_ < 0 || ::tcgetattr(fd_, &settings) != 0) throw std::runtime_error("no terminal");
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &settings);
    Rate(B9600);
  }
  ~Host() { ::close(fd_); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void Rate(speed_t speed) {
    termios settings{};
    ::tcgetattr(fd_, &settings);
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    ::tcsetattr(fd_, TCSADRAIN, &settings);
  }

  // One write: the bytes go out back to back.
  void Send(const Bytes& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  // What comes back until `expected` bytes are in or nothing more came for
  // `quiet`.
  Bytes Receive(size_t expected, milliseconds quiet = milliseconds(300)) {
    Bytes got;
    while (got.size() < expected) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0) break;
      uint8_t byte = 0;
      if (::read(fd_, &byte, 1) == 1) got.push_back(byte);
    }
    return got;
  }

  // Calibrates a chip after power-on and, at `fast`, moves both sides to
  // 115200 bit/s.
  void Start(bool fast) {
    Send({kCalibrate});
    ::tcdrain(fd_);
    if (!fast) return;
    Send({kRateTo115200});
    ::tcdrain(fd_);
    usleep(20000);  // the answer goes out at the new rate: lost
    Rate(B115200);
    ::tcflush(fd_, TCIFLUSH);
  }

 private:
  int fd_;
};

FakeDs2480b::Options WithFob() {
  FakeDs2480b::Options options;
  options.fob = OneFob();
  return options;
}

TEST(FakeDs2480b, FirstByteOnlyCalibrates) {
  FakeDs2480b chip(WithFob());
  Host host(chip.PortPath());
  host.Send({kCalibrate});
  EXPECT_EQ(host.Receive(1, milliseconds(100)), Bytes{});
  host.Send({kReset});
  EXPECT_EQ(host.Receive(1), Bytes{kPresenceAnswer});
  const FakeDs2480b::Report report = chip.Snapshot();
  EXPECT_EQ(report.calibrations, 1);
  EXPECT_EQ(report.lineResets, 1);  // the calibration byte was no reset
}

TEST(FakeDs2480b, DataModeEchoesWhatTheLineCarried) {
  FakeDs2480b chip(WithFob());
  Host host(chip.PortPath());
  host.Start(false);
  // Read ROM: the mode switch is not answered, every data byte is.
  host.Send({kReset, kDataMode, 0x33, 0xFF, 0xFF});
  EXPECT_EQ(host.Receive(4), (Bytes{kPresenceAnswer, 0x33, 0x0C, 0x11}));
  // 0xE3 twice is one data byte 0xE3 (a command the fob ignores); 0xE3 and
  // a command is the command.
  host.Send({kCommandMode, kReset, kDataMode, kCommandMode, kCommandMode, kCommandMode, kReset});
  EXPECT_EQ(host.Receive(3), (Bytes{kPresenceAnswer, 0xE3, kPresenceAnswer}));
  EXPECT_EQ(chip.Snapshot().lineBytes, (Bytes{0x33, 0xFF, 0xFF, 0xE3}));
  EXPECT_EQ(chip.Snapshot().lineResets, 3);
}

TEST(FakeDs2480b, RateChangeIsAnsweredAtTheNewRate) {
  FakeDs2480b chip(WithFob());
  Host host(chip.PortPath());
  host.Start(true);
  host.Send({kReadRate});
  EXPECT_EQ(host.Receive(1), Bytes{0x06});
  const FakeDs2480b::Report report = chip.Snapshot();
  EXPECT_EQ(report.chipRate, 115200);
  EXPECT_EQ(report.lostBytes, 1);
}

// The chip holds one byte while the line carries the one before it; a third
// byte arriving meanwhile is lost. At 9600 bit/s a character takes longer
// than a 1-Wire byte, so the line keeps up with any number of them.
TEST(FakeDs2480b, ReceiveBufferHoldsOneByte) {
  struct Case {
    const char* name;
    bool fast;
    Bytes sent;  // after the switch to Data Mode, in one write
    size_t answered;
    int overrun;
  } cases[] = {
      {"two bytes at 115200", true, {0xFF, 0xFF}, 2, 0},
      {"four bytes at 115200", true, {0xFF, 0xFF, 0xFF, 0xFF}, 2, 2},
      {"escaped 0xE3 behind a byte at 115200", true, {0xFF, 0xE3, 0xE3}, 1, 1},
      {"eight bytes at 9600", false, Bytes(8, 0xFF), 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDs2480b chip(FakeDs2480b::Options{});
    Host host(chip.PortPath());
    host.Start(c.fast);
    Bytes sent{kDataMode};
    sent.insert(sent.end(), c.sent.begin(), c.sent.end());
    host.Send(sent);
    EXPECT_EQ(host.Receive(c.sent.size()).size(), c.answered);
    EXPECT_EQ(chip.Snapshot().overrunBytes, c.overrun);
    EXPECT_EQ(chip.Snapshot().lineBytes.size(), c.answered);
  }
}

// A bridge's turnaround is latency: a write made while an earlier one is on
// its way does not wait for it, and several bytes in one write pay it once.
TEST(FakeDs2480b, BridgeTurnaroundIsLatency) {
  FakeDs2480b::Options options = WithFob();
  options.realTime = true;
  options.turnaround = milliseconds(200);
  FakeDs2480b chip(options);
  Host host(chip.PortPath());
  host.Start(false);
  host.Send({kDataMode, 0xFF});
  const auto start = std::chrono::steady_clock::now();
  host.Send({kCommandMode, kReset});
  host.Send({kDataMode, 0x33});
  EXPECT_EQ(host.Receive(3, milliseconds(1000)), (Bytes{0xFF, kPresenceAnswer, 0x33}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(200));
  EXPECT_LT(took, milliseconds(400));
  EXPECT_EQ(chip.Snapshot().overrunBytes, 0);
}

}  // namespace
}  // namespace vintok::testing
