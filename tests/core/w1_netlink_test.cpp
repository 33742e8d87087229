#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk_file_system.h"
#include "fake_w1_kernel.h"
#include "fixed_clock.h"
#include "ibutton/fob_file.h"
#include "ibutton/punch_reader.h"
#include "ibutton/w1_netlink_port.h"
#include "ibutton/w1_netlink_protocol.h"

namespace vintok::ibutton {
namespace {

using testing::FakeW1Kernel;
using Fault = FakeW1Kernel::Fault;
using Request = FakeW1Kernel::Request;
using Transport = FakeW1Kernel::Transport;
using std::chrono::milliseconds;
using Clock = clock::SteadyClock;

// The backend's own exchange timeout. On the fake's clock a lost reply costs
// no real time, and time passes only when the backend waits out a timeout:
// "at once" means the clock has not moved.
const milliseconds kTimeout = W1NetlinkOptions{}.exchangeTimeout;

using w1::kCmdRead;
using w1::kCmdReset;
using w1::kCmdTouch;
using w1::kCmdWrite;
using w1::kListMasters;
using w1::kMasterCmd;

FobImage LoadFixtureFob() {
  disk::DiskFileSystem disk;
  std::optional<FobImage> fob =
      LoadFobFile(disk, std::string(VINTOK_TEST_DATA_DIR) + "/w1_fob.txt");
  if (!fob) throw std::runtime_error("tests/data/w1_fob.txt did not load");
  return *fob;
}

// The 128 bytes of punch memory the fob file describes, computed from the
// image rather than read through the simulated bus.
std::vector<int> ExpectedMemory(const FobImage& fob) {
  std::vector<int> bytes;
  for (const auto& values : fob.slotValues) {
    const uint32_t v = values.empty() ? 0xFFFFFFFFu : values.front();
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((v >> shift) & 0xFF);
  }
  return bytes;
}

Request MasterCommand(uint8_t cmd, std::vector<uint8_t> data, uint16_t flags, uint32_t master = 1) {
  return Request{kMasterCmd, master, cmd, std::move(data), flags};
}

struct Setup {
  Transport transport;
  bool bundle;
};

std::string NameOf(const Setup& setup) {
  return std::string(setup.transport == Transport::Netlink ? "Netlink" : "SocketPair") +
         (setup.bundle ? "Bundled" : "Separate");
}

std::string SetupName(const ::testing::TestParamInfo<Setup>& info) { return NameOf(info.param); }

void PrintTo(const Setup& setup, std::ostream* out) { *out << NameOf(setup); }

class W1NetlinkTest : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (GetParam().transport == Transport::Netlink && !FakeW1Kernel::NetlinkUsable()) {
      GTEST_SKIP() << "no NETLINK_CONNECTOR here (needs the connector and CAP_NET_ADMIN)";
    }
    fob_ = LoadFixtureFob();
  }

  // A fake kernel with master 1 and the fixture fob, and a backend for `setting`.
  void Start(const std::string& setting = "w1", std::vector<uint32_t> masters = {1},
             bool writeInsteadOfTouch = false) {
    kernel_.emplace(GetParam().transport, fob_, std::move(masters));
    W1NetlinkOptions options = kernel_->Options(kTimeout);
    options.bundleReplies = GetParam().bundle;
    options.writeInsteadOfTouch = writeInsteadOfTouch;
    port_ = CreateW1NetlinkPort(setting, kernel_->Clock(), options);
    ASSERT_NE(port_, nullptr);
  }

  // Default port, session and setup, as the reader does before a read.
  int32_t OpenSession() {
    const std::optional<PortAddress> address = port_->DefaultPort();
    EXPECT_TRUE(address.has_value());
    const int32_t handle = port_->OpenSession(address.value_or(PortAddress{}));
    EXPECT_GT(handle, 0);
    EXPECT_EQ(port_->PreparePort(handle), 1);
    return handle;
  }

  uint16_t Flags() const { return GetParam().bundle ? 1 : 0; }

  FobImage fob_;
  std::optional<FakeW1Kernel> kernel_;
  // The steady clock and poll(2), for a test that waits as the program does.
  vintok::testing::FixedClock realWaits_{vintok::testing::FixedClock::Waits::Real};
  std::unique_ptr<OneWirePort> port_;
};

TEST_P(W1NetlinkTest, WholeReadMatchesTheFobFile) {
  Start();
  const int32_t handle = OpenSession();
  EXPECT_EQ(port_->ReadRom(handle), 1);

  // Registration number: reset, Read ROM, eight reads.
  EXPECT_EQ(port_->Reset(handle), 1);
  EXPECT_EQ(port_->TouchByte(handle, 0x33), 0x33);
  std::vector<int> romBytes;
  for (int i = 0; i < 8; ++i) romBytes.push_back(port_->TouchByte(handle, 0xFF));
  EXPECT_EQ(romBytes, std::vector<int>(fob_.rom.begin(), fob_.rom.end()));

  // Punch memory: reset, Skip ROM, Read Memory from address 0, 128 reads.
  EXPECT_EQ(port_->Reset(handle), 1);
  for (int16_t b : {0xCC, 0xF0, 0x00, 0x00}) EXPECT_EQ(port_->TouchByte(handle, b), b);
  std::vector<int> memory;
  for (int i = 0; i < 128; ++i) memory.push_back(port_->TouchByte(handle, 0xFF));
  EXPECT_EQ(memory, ExpectedMemory(fob_));

  // What went over the socket: reads of 0xFF are one-byte reads, the other
  // bytes touches, every request for master 1.
  std::vector<Request> expected{
      Request{kListMasters, 0, std::nullopt, {}, Flags()}, MasterCommand(kCmdReset, {}, Flags()),
      MasterCommand(kCmdReset, {}, Flags()), MasterCommand(kCmdTouch, {0x33}, Flags())};
  for (int i = 0; i < 8; ++i) expected.push_back(MasterCommand(kCmdRead, {0xFF}, Flags()));
  expected.push_back(MasterCommand(kCmdReset, {}, Flags()));
  for (uint8_t b : {0xCC, 0xF0, 0x00, 0x00})
    expected.push_back(MasterCommand(kCmdTouch, {b}, Flags()));
  for (int i = 0; i < 128; ++i) expected.push_back(MasterCommand(kCmdRead, {0xFF}, Flags()));
  EXPECT_EQ(kernel_->Requests(), expected);
  EXPECT_EQ(kernel_->MalformedRequests(), 0);
}

TEST_P(W1NetlinkTest, BlockGoesAsOneMessage) {
  Start();
  const int32_t handle = OpenSession();
  EXPECT_EQ(port_->Reset(handle), 1);
  const uint8_t command[4] = {0xCC, 0xF0, 0x00, 0x00};
  int16_t seen[4] = {};
  port_->TouchBlock(handle, command, seen, 4);
  EXPECT_EQ(std::vector<int>(seen, seen + 4), (std::vector<int>{0xCC, 0xF0, 0x00, 0x00}));
  const uint8_t reads[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  port_->TouchBlock(handle, reads, seen, 4);
  const std::vector<int> memory = ExpectedMemory(fob_);
  EXPECT_EQ(std::vector<int>(seen, seen + 4), std::vector<int>(memory.begin(), memory.begin() + 4));

  const std::vector<Request> requests = kernel_->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2],
            MasterCommand(kCmdTouch, {0xCC, 0xF0, 0x00, 0x00}, Flags()));
  EXPECT_EQ(requests.back(), MasterCommand(kCmdRead, {0xFF, 0xFF, 0xFF, 0xFF}, Flags()));
}

TEST_P(W1NetlinkTest, CommandBytesAsWritesEchoTheByteSent) {
  Start("w1", {1}, /*writeInsteadOfTouch=*/true);
  const int32_t handle = OpenSession();
  port_->Reset(handle);
  EXPECT_EQ(port_->TouchByte(handle, 0x33), 0x33);
  EXPECT_EQ(port_->TouchByte(handle, 0xFF), fob_.rom[0]);
  const std::vector<Request> requests = kernel_->Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[3], MasterCommand(kCmdWrite, {0x33}, Flags()));
  EXPECT_EQ(requests[4], MasterCommand(kCmdRead, {0xFF}, Flags()));
}

TEST_P(W1NetlinkTest, DefaultPortFollowsTheMasterList) {
  struct Case {
    const char* setting;
    std::vector<uint32_t> masters;
    std::optional<int16_t> master;
  } cases[] = {
      {"w1", {}, std::nullopt},
      {"w1", {5, 2, 9}, 2},
      {"w1:9", {5, 2, 9}, 9},
      {"w1:4", {5, 2, 9}, std::nullopt},
      {"w1:1", {}, std::nullopt},
      // An id that does not fit a port number is no port.
      {"w1", {70000}, std::nullopt},
  };
  for (const Case& c : cases) {
    Start(c.setting, c.masters);
    const std::optional<PortAddress> expected =
        c.master ? std::optional<PortAddress>(PortAddress{*c.master, kW1PortType}) : std::nullopt;
    EXPECT_EQ(port_->DefaultPort(), expected) << c.setting;
  }
}

TEST_P(W1NetlinkTest, ListsTheMastersLowestFirst) {
  Start("w1", {7, 2});
  W1NetlinkOptions options = kernel_->Options(kTimeout);
  EXPECT_EQ(W1NetlinkPort::ListMasters(kernel_->Clock(), options), (std::vector<uint32_t>{2, 7}));
}

TEST_P(W1NetlinkTest, ResetReportsPresence) {
  Start();
  int32_t handle = OpenSession();
  EXPECT_EQ(port_->Reset(handle), 1);

  // Nothing on the reader: no presence, and the bus reads 0xFF.
  kernel_.emplace(GetParam().transport, std::nullopt, std::vector<uint32_t>{1});
  W1NetlinkOptions options = kernel_->Options(kTimeout);
  options.bundleReplies = GetParam().bundle;
  port_ = CreateW1NetlinkPort("w1", kernel_->Clock(), options);
  handle = OpenSession();  // the master answers even without a fob
  EXPECT_EQ(port_->Reset(handle), 0);
  EXPECT_EQ(port_->TouchByte(handle, 0x33), 0x33);
  EXPECT_EQ(port_->TouchByte(handle, 0xFF), 0xFF);

  // A DS2490 cannot tell.
  kernel_->ResetAlwaysReportsPresence();
  EXPECT_EQ(port_->Reset(handle), 1);
}

// A line held to ground reads as a fob of zeros. The kernel reports it only
// as a reset without presence, so the zeros after such a reset fail the
// read; the line freed, the next read is whole.
TEST_P(W1NetlinkTest, ShortedLineFailsTheRead) {
  Start();
  vintok::testing::FixedClock pauses;
  PunchMemoryReader reader(*port_, pauses, Edition::Current, *port_->DefaultPort());
  kernel_->ShortLine(true);
  const FobRead shorted = reader.Read();
  EXPECT_EQ(shorted.outcome, ReadOutcome::Failed);

  kernel_->ShortLine(false);
  const FobRead again = reader.Read();
  EXPECT_EQ(again.outcome, ReadOutcome::Verified);
  EXPECT_EQ(again.rom->bytesRead, fob_.rom);
}

TEST_P(W1NetlinkTest, LostReplyFailsAfterTheTimeoutAndEndsTheSession) {
  Start();
  int32_t handle = OpenSession();
  port_->Reset(handle);
  port_->TouchByte(handle, 0x33);

  kernel_->QueueFault(Fault::DropReplies);
  Clock::time_point start = kernel_->Clock().Now();
  EXPECT_LT(port_->TouchByte(handle, 0xFF), 0);
  EXPECT_EQ(kernel_->Clock().Now() - start, kTimeout);

  // The rest of the session fails at once, without asking the kernel.
  const size_t asked = kernel_->Requests().size();
  start = kernel_->Clock().Now();
  for (int i = 0; i < 100; ++i) EXPECT_LT(port_->TouchByte(handle, 0xFF), 0);
  EXPECT_LT(port_->Reset(handle), 0);
  EXPECT_EQ(kernel_->Clock().Now(), start);
  EXPECT_EQ(kernel_->Requests().size(), asked);

  // The next session reads again.
  EXPECT_EQ(port_->EndSession(handle), 1);
  handle = port_->OpenSession({1, kW1PortType});
  ASSERT_GT(handle, 0);
  EXPECT_EQ(port_->Reset(handle), 1);
  EXPECT_EQ(port_->TouchByte(handle, 0x33), 0x33);
  EXPECT_EQ(port_->TouchByte(handle, 0xFF), fob_.rom[0]);
}

TEST_P(W1NetlinkTest, LostReplyOnTheRealClockWaitsTheTimeout) {
  kernel_.emplace(GetParam().transport, fob_);
  W1NetlinkOptions options = kernel_->Options(milliseconds(100));
  options.bundleReplies = GetParam().bundle;
  port_ = CreateW1NetlinkPort("w1", realWaits_, options);
  const int32_t handle = OpenSession();
  kernel_->QueueFault(Fault::DropReplies);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(port_->Reset(handle), 0);
  // A loaded machine only waits longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, options.exchangeTimeout);
}

TEST_P(W1NetlinkTest, LostMasterListMeansNoPort) {
  Start();
  kernel_->QueueFault(Fault::DropReplies);
  const Clock::time_point start = kernel_->Clock().Now();
  EXPECT_EQ(port_->DefaultPort(), std::nullopt);
  EXPECT_EQ(kernel_->Clock().Now() - start, kTimeout);
}

TEST_P(W1NetlinkTest, ErrorStatusFailsTheCallButNotTheSession) {
  Start();
  const int32_t handle = OpenSession();
  port_->Reset(handle);
  port_->TouchByte(handle, 0x33);

  kernel_->QueueFault(Fault::ErrorStatus);
  const Clock::time_point start = kernel_->Clock().Now();
  EXPECT_LT(port_->TouchByte(handle, 0xFF), 0);  // the kernel read a byte nobody got
  EXPECT_EQ(kernel_->Clock().Now(), start);
  EXPECT_EQ(port_->TouchByte(handle, 0xFF), fob_.rom[1]);

  kernel_->QueueFault(Fault::ErrorStatus);
  EXPECT_LT(port_->Reset(handle), 0);
  kernel_->QueueFault(Fault::ErrorStatus);
  EXPECT_LT(port_->TouchByte(handle, 0xCC), 0);
  EXPECT_EQ(port_->Reset(handle), 1);
}

TEST_P(W1NetlinkTest, MasterUnpluggedMidReadFailsPromptly) {
  Start();
  const int32_t handle = OpenSession();
  port_->Reset(handle);
  port_->TouchByte(handle, 0x33);
  EXPECT_EQ(port_->TouchByte(handle, 0xFF), fob_.rom[0]);

  kernel_->RemoveMasters();  // the kernel answers "no such device"
  const Clock::time_point start = kernel_->Clock().Now();
  for (int i = 0; i < 7; ++i) EXPECT_LT(port_->TouchByte(handle, 0xFF), 0);
  EXPECT_LT(port_->Reset(handle), 0);
  EXPECT_EQ(kernel_->Clock().Now(), start);

  EXPECT_EQ(port_->DefaultPort(), std::nullopt);
  const int32_t next = port_->OpenSession({1, kW1PortType});
  EXPECT_EQ(port_->PreparePort(next), 0);
}

TEST_P(W1NetlinkTest, KernelSideGoneFailsWithinTheTimeout) {
  Start();
  const int32_t handle = OpenSession();
  port_->Reset(handle);
  port_->TouchByte(handle, 0x33);
  EXPECT_EQ(port_->TouchByte(handle, 0xFF), fob_.rom[0]);

  kernel_->Stop();
  const Clock::time_point start = kernel_->Clock().Now();
  for (int i = 0; i < 135; ++i) EXPECT_LT(port_->TouchByte(handle, 0xFF), 0);
  // A socket pair reports the hang-up at once; over netlink one timeout.
  EXPECT_LE(kernel_->Clock().Now() - start, kTimeout);

  EXPECT_EQ(port_->DefaultPort(), std::nullopt);
}

TEST_P(W1NetlinkTest, DamagedAndUnrelatedDatagramsAreSkipped) {
  const Fault faults[] = {Fault::Garbage, Fault::TruncatedNetlink, Fault::TruncatedW1,
                          Fault::Unrelated};
  for (Fault fault : faults) {
    Start();
    const int32_t handle = OpenSession();
    port_->Reset(handle);
    kernel_->QueueFault(fault);
    EXPECT_EQ(port_->TouchByte(handle, 0x33), 0x33) << static_cast<int>(fault);
    for (int i = 0; i < 8; ++i) {
      kernel_->QueueFault(fault);
      const Clock::time_point start = kernel_->Clock().Now();
      EXPECT_EQ(port_->TouchByte(handle, 0xFF), fob_.rom[i]) << static_cast<int>(fault);
      EXPECT_EQ(kernel_->Clock().Now(), start) << static_cast<int>(fault);
    }
    kernel_->QueueFault(fault);
    EXPECT_EQ(port_->Reset(handle), 1) << static_cast<int>(fault);
  }
}

TEST_P(W1NetlinkTest, OnlyTheLatestSessionIsLive) {
  Start();
  const int32_t first = OpenSession();
  const int32_t second = port_->OpenSession({1, kW1PortType});
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  const size_t asked = kernel_->Requests().size();
  EXPECT_LT(port_->TouchByte(first, 0xFF), 0);
  EXPECT_LT(port_->Reset(first), 0);
  EXPECT_EQ(kernel_->Requests().size(), asked);
  EXPECT_EQ(port_->Reset(second), 1);
  EXPECT_EQ(port_->EndSession(second), 1);
  EXPECT_LT(port_->Reset(second), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, W1NetlinkTest,
                         ::testing::Values(Setup{Transport::Netlink, false},
                                           Setup{Transport::Netlink, true},
                                           Setup{Transport::SocketPair, false},
                                           Setup{Transport::SocketPair, true}),
                         SetupName);

TEST(W1Setting, NamesTheMaster) {
  struct Case {
    const char* setting;
    bool valid;
    std::optional<uint32_t> master;
  } cases[] = {
      {"w1", true, std::nullopt}, {"w1:1", true, 1u},
      {"w1:32767", true, 32767u}, {"w1:007", true, 7u},
      {"w1:", false, {}},         {"w1:0", false, {}},
      {"w1:32768", false, {}},    {"w1:-1", false, {}},
      {"w1:+1", false, {}},       {"w1: 1", false, {}},
      {"w1:1 ", false, {}},       {"w1:x", false, {}},
      {"W1", false, {}},          {"w1x", false, {}},
      {"sim:w1", false, {}},      {"", false, {}},
  };
  for (const Case& c : cases) {
    const std::optional<W1MasterSetting> parsed = ParseW1Setting(c.setting);
    EXPECT_EQ(parsed.has_value(), c.valid) << '"' << c.setting << '"';
    vintok::testing::FixedClock clock;
    EXPECT_EQ(CreateW1NetlinkPort(c.setting, clock) != nullptr, c.valid) << '"' << c.setting << '"';
    if (parsed) {
      EXPECT_EQ(parsed->masterId, c.master) << '"' << c.setting << '"';
    }
  }
}

TEST(W1NetlinkPort, NoSocketMeansNoPortAndNoSession) {
  W1NetlinkOptions options;
  options.openSocket = [] { return -1; };
  vintok::testing::FixedClock clock;
  std::unique_ptr<OneWirePort> port = CreateW1NetlinkPort("w1", clock, options);
  EXPECT_EQ(port->DefaultPort(), std::nullopt);
  EXPECT_EQ(port->OpenSession({1, kW1PortType}), 0);
  EXPECT_LT(port->TouchByte(0, 0xFF), 0);
  EXPECT_EQ(port->Version(), "Linux kernel w1 bus master (netlink connector)");
}

}  // namespace
}  // namespace vintok::ibutton
