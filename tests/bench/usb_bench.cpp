// Whole reads through the DS2490 USB backend against the stand-in adapter
// behind umockdev, with every USB transfer taking a turnaround (a frame of
// the bus, 1 ms) and the 1-Wire slots taking their real time. Prints, per
// read, the wall time next to what it is made of: the reader's fixed pauses,
// the 1-Wire bus floor (time slots and resets, the least any adapter needs),
// and the USB transfers with their turnaround. A run with no turnaround and
// no bus time shows what the stand-in itself costs on this machine (umockdev
// passes every request through a socket).

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

#include "bench_fob.h"
#include "fake_ds2490.h"
#include "ibutton/punch_reader.h"
#include "ibutton/usb_ds2490_port.h"
#include "pause_meter.h"

namespace {

using vintok::ibutton::FobImage;
using vintok::ibutton::FobRead;
using vintok::ibutton::kUsbPort;
using vintok::ibutton::OneWirePort;
using vintok::ibutton::PortAddress;
using vintok::ibutton::PunchMemoryReader;
using vintok::ibutton::ReadOutcome;
using vintok::ibutton::UsbAdapterAddress;
using vintok::ibutton::UsbDs2490Port;
using vintok::testing::FakeDs2490;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// The backend with its block I/O hidden: the reader's blocks fall back to
// the interface's byte-by-byte default, as on a backend without blocks.
class ByteByByte final : public OneWirePort {
 public:
  explicit ByteByByte(OneWirePort& inner) : inner_(inner) {}
  std::optional<PortAddress> DefaultPort() override { return inner_.DefaultPort(); }
  std::string Version() override { return inner_.Version(); }
  int32_t OpenSession(PortAddress port) override { return inner_.OpenSession(port); }
  int16_t PreparePort(int32_t session) override { return inner_.PreparePort(session); }
  int16_t ReadRom(int32_t session) override { return inner_.ReadRom(session); }
  int16_t Reset(int32_t session) override { return inner_.Reset(session); }
  int16_t TouchByte(int32_t session, uint8_t byte) override {
    return inner_.TouchByte(session, byte);
  }
  int16_t EndSession(int32_t session) override { return inner_.EndSession(session); }

 private:
  OneWirePort& inner_;
};

// The backend with the wall time of each kind of call added up, to show
// where a read's time goes beyond the pauses.
class Stopwatch final : public OneWirePort {
 public:
  explicit Stopwatch(OneWirePort& inner) : inner_(inner) {}
  std::optional<PortAddress> DefaultPort() override { return inner_.DefaultPort(); }
  std::string Version() override { return inner_.Version(); }
  int32_t OpenSession(PortAddress port) override {
    return Timed(sessionMs, [&] { return inner_.OpenSession(port); });
  }
  int16_t PreparePort(int32_t session) override { return inner_.PreparePort(session); }
  int16_t ReadRom(int32_t session) override { return inner_.ReadRom(session); }
  int16_t Reset(int32_t session) override {
    return Timed(resetMs, [&] { return inner_.Reset(session); });
  }
  int16_t TouchByte(int32_t session, uint8_t byte) override {
    return Timed(byteMs, [&] { return inner_.TouchByte(session, byte); });
  }
  void TouchBlock(int32_t session, const uint8_t* sent, int16_t* seen, size_t count) override {
    Timed(blockMs, [&] {
      inner_.TouchBlock(session, sent, seen, count);
      return 0;
    });
  }
  int16_t EndSession(int32_t session) override { return inner_.EndSession(session); }

  double sessionMs = 0, resetMs = 0, byteMs = 0, blockMs = 0;

 private:
  template <typename Call>
  std::invoke_result_t<Call> Timed(double& total, Call call) {
    const Clock::time_point start = Clock::now();
    auto result = call();
    total += Ms(Clock::now() - start).count();
    return result;
  }
  OneWirePort& inner_;
};

void Measure(const char* label, const FobImage& fob, std::chrono::microseconds turnaround,
             bool realTime, bool pauses, bool blocks, int reads, bool breakdown = false) {
  FakeDs2490::Options options;
  options.fob = fob;
  options.turnaround = turnaround;
  options.realTime = realTime;
  FakeDs2490 adapter(options);
  vintok::testing::PauseMeter adapterWaits;  // the backend's own waits, not counted as the reader's
  UsbDs2490Port usb(UsbAdapterAddress{}, adapterWaits);
  ByteByByte bytes(usb);
  Stopwatch port(blocks ? static_cast<OneWirePort&>(usb) : bytes);

  vintok::testing::PauseMeter clock(pauses);
  PunchMemoryReader reader(port, clock, vintok::Edition::Current, kUsbPort);
  reader.Read();  // opens and claims the adapter

  for (int i = 0; i < reads; ++i) {
    const FakeDs2490::Report before = adapter.Snapshot();
    clock.pausedMs = 0;
    clock.sleptMs = 0;
    port.sessionMs = port.resetMs = port.byteMs = port.blockMs = 0;
    const Clock::time_point start = Clock::now();
    const FobRead read = reader.Read();
    const double wallMs = Ms(Clock::now() - start).count();
    const FakeDs2490::Report after = adapter.Snapshot();
    const double lineMs = realTime ? (after.lineSeconds - before.lineSeconds) * 1e3 : 0;
    const int transfers = (after.controlRequests - before.controlRequests) +
                          (after.bulkOut - before.bulkOut) + (after.bulkIn - before.bulkIn) +
                          (after.statusReads - before.statusReads);
    if (!pauses) clock.pausedMs = 0;
    // The floor: the reader's pauses and the bus's own time, which no adapter
    // can save; where neither is spent there is no floor to compare with.
    const double floorMs = clock.pausedMs + lineMs;
    char ratio[16] = "-";
    if (floorMs > 0) std::snprintf(ratio, sizeof ratio, "%.2f", wallMs / floorMs);
    std::printf("%-24s %8.1f %8.0f %8.1f %9d %8.1f %6s  %s\n", label, wallMs, clock.pausedMs,
                lineMs, transfers, wallMs - floorMs, ratio,
                read.outcome == ReadOutcome::Verified ? "verified" : "FAILED");
    if (breakdown)
      std::printf(
          "%-24s %d control, %d bulk out, %d bulk in, %d status; ms in resets %.1f, bytes %.1f,\n"
          "%-24s blocks %.1f; the pauses took %.1f ms\n",
          "", after.controlRequests - before.controlRequests, after.bulkOut - before.bulkOut,
          after.bulkIn - before.bulkIn, after.statusReads - before.statusReads, port.resetMs,
          port.byteMs, "", port.blockMs, clock.sleptMs);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  vintok::testing::PreloadUmockdev(argv);
  const int reads = argc > 1 ? std::stoi(argv[1]) : 3;
  const FobImage fob = vintok::testing::BenchFob();
  std::printf("DS2490 backend against the stand-in adapter, %d reads each\n", reads);
  std::printf("%-24s %8s %8s %8s %9s %8s %6s\n", "", "read ms", "pauses", "1-Wire", "transfers",
              "rest", "ratio");
  using std::chrono::microseconds;
  Measure("stand-in alone, bytes", fob, microseconds(0), false, false, false, reads);
  Measure("stand-in alone, blocks", fob, microseconds(0), false, false, true, reads);
  Measure("bytes, 1 ms turnaround", fob, microseconds(1000), true, true, false, reads);
  Measure("blocks, 1 ms turnaround", fob, microseconds(1000), true, true, true, reads, true);
  std::printf(
      "read ms: wall time of a whole read; pauses: the reader's fixed gaps; 1-Wire: time\n"
      "slots and resets, the bus floor; transfers: USB transfers of the read; rest: what\n"
      "the wall time holds beyond pauses and bus floor (turnarounds and host time);\n"
      "ratio: read ms over the floor (pauses + 1-Wire).\n"
      "stand-in alone: no pauses, no turnaround, no bus time: the cost of umockdev.\n"
      "Below a read with blocks: the wall time of the backend's calls by kind, and the\n"
      "time the reader's pauses really took.\n");
  return 0;
}
