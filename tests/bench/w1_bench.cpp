// Per-byte cost of the w1 netlink backend against the stand-in kernel of the
// tests: what the backend itself adds (request building, socket round trip,
// reply parsing), before the time the bus master itself takes on real
// hardware.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_fob.h"
#include "fake_w1_kernel.h"
#include "ibutton/w1_netlink_port.h"
#include "pause_meter.h"

namespace {

using vintok::ibutton::FobImage;
using vintok::ibutton::OneWirePort;
using vintok::testing::FakeW1Kernel;
using Clock = std::chrono::steady_clock;

double MicrosecondsPer(Clock::duration elapsed, int count) {
  return std::chrono::duration<double, std::micro>(elapsed).count() / count;
}

void Measure(FakeW1Kernel::Transport transport, bool bundle, const FobImage& fob) {
  FakeW1Kernel kernel(transport, fob);
  vintok::ibutton::W1NetlinkOptions options = kernel.Options(std::chrono::milliseconds(1000));
  options.bundleReplies = bundle;
  vintok::testing::PauseMeter realWaits;  // as the program has them
  std::unique_ptr<OneWirePort> port =
      vintok::ibutton::CreateW1NetlinkPort("w1", realWaits, options);
  const int32_t handle =
      port->OpenSession(port->DefaultPort().value_or(vintok::ibutton::PortAddress{}));
  port->PreparePort(handle);

  constexpr int kBytes = 5000;
  int failures = 0;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kBytes; ++i) failures += port->TouchByte(handle, 0xFF) < 0;
  const double read = MicrosecondsPer(Clock::now() - start, kBytes);

  start = Clock::now();
  for (int i = 0; i < kBytes; ++i) failures += port->TouchByte(handle, 0xCC) < 0;
  const double touch = MicrosecondsPer(Clock::now() - start, kBytes);

  // One read as the reader does it, without its fixed pauses: 3 resets and
  // 273 byte exchanges.
  constexpr int kReads = 20;
  start = Clock::now();
  for (int r = 0; r < kReads; ++r) {
    port->Reset(handle);
    port->TouchByte(handle, 0x33);
    for (int i = 0; i < 8; ++i) port->TouchByte(handle, 0xFF);
    for (int pass = 0; pass < 2; ++pass) {
      port->Reset(handle);
      for (int16_t b : {0xCC, 0xF0, 0x00, 0x00}) port->TouchByte(handle, b);
      for (int i = 0; i < 128; ++i) port->TouchByte(handle, 0xFF);
    }
  }
  const double whole =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kReads;

  std::printf("%-10s %-8s %10.1f %10.1f %12.2f %9d\n",
              transport == FakeW1Kernel::Transport::Netlink ? "netlink" : "socketpair",
              bundle ? "bundled" : "separate", read, touch, whole, failures);
}

}  // namespace

int main() {
  const FobImage fob = vintok::testing::BenchFob();
  std::printf("w1 netlink backend against the stand-in kernel\n");
  std::printf("%-10s %-8s %10s %10s %12s %9s\n", "transport", "replies", "read us/B", "touch us/B",
              "read ms/fob", "failures");
  if (FakeW1Kernel::NetlinkUsable()) {
    Measure(FakeW1Kernel::Transport::Netlink, false, fob);
    Measure(FakeW1Kernel::Transport::Netlink, true, fob);
  } else {
    std::printf("(no NETLINK_CONNECTOR here: socket pairs only)\n");
  }
  Measure(FakeW1Kernel::Transport::SocketPair, false, fob);
  Measure(FakeW1Kernel::Transport::SocketPair, true, fob);
  return 0;
}
