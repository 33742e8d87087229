// A whole read through the serial adapter backend against the stand-in chip
// running at the real speed of the serial line and the 1-Wire bus, at 9600
// bit/s and at the fast rates. Prints, per read, the wall time next to what
// it is made of: the reader's fixed pauses, the character time on the serial
// line (both ways), and the 1-Wire bus floor (time slots and resets, the least
// any adapter needs). Also the cost of a session start (master reset,
// calibration, timing and rate change).

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_fob.h"
#include "fake_ds2480b.h"
#include "ibutton/punch_reader.h"
#include "ibutton/serial_ds2480b_port.h"
#include "pause_meter.h"

namespace {

using vintok::ibutton::FobImage;
using vintok::ibutton::FobRead;
using vintok::ibutton::kSerialPort;
using vintok::ibutton::PunchMemoryReader;
using vintok::ibutton::ReadOutcome;
using vintok::ibutton::SerialDs2480bPort;
using vintok::ibutton::SerialPortOptions;
using vintok::testing::FakeDs2480b;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

void Measure(int rate, const FobImage& fob, int reads,
             std::chrono::microseconds turnaround = std::chrono::microseconds(0)) {
  FakeDs2480b::Options chipOptions;
  chipOptions.fob = fob;
  chipOptions.realTime = true;
  chipOptions.turnaround = turnaround;
  FakeDs2480b chip(chipOptions);
  SerialPortOptions options;
  options.fastRate = rate;
  vintok::testing::PauseMeter adapterWaits;  // the backend's own waits, not counted as the reader's
  SerialDs2480bPort port(chip.PortPath(), adapterWaits, options);

  // The session start alone, on a freshly opened port and on an open one.
  Clock::time_point start = Clock::now();
  port.OpenSession(kSerialPort);
  const double firstStartMs = Ms(Clock::now() - start).count();
  start = Clock::now();
  port.OpenSession(kSerialPort);
  const double startMs = Ms(Clock::now() - start).count();

  vintok::testing::PauseMeter clock;
  PunchMemoryReader reader(port, clock, vintok::Edition::Current, kSerialPort);

  for (int i = 0; i < reads; ++i) {
    const FakeDs2480b::Report before = chip.Snapshot();
    clock.pausedMs = 0;
    start = Clock::now();
    const FobRead read = reader.Read();
    const double wallMs = Ms(Clock::now() - start).count();
    const FakeDs2480b::Report after = chip.Snapshot();
    const double serialMs = (after.serialSeconds - before.serialSeconds) * 1e3;
    const double lineMs = (after.lineSeconds - before.lineSeconds) * 1e3;
    const double floorMs = clock.pausedMs + serialMs + lineMs;
    std::printf("%7d %9.1f %9.0f %9.1f %9.1f %9.1f %6d %6.2f %9.1f %9.1f  %s\n", port.SessionRate(),
                wallMs, clock.pausedMs, serialMs, lineMs, floorMs,
                after.hostWrites - before.hostWrites, wallMs / floorMs, firstStartMs, startMs,
                read.outcome == ReadOutcome::Verified ? "verified" : "FAILED");
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const int reads = argc > 1 ? std::stoi(argv[1]) : 3;
  const FobImage fob = vintok::testing::BenchFob();
  std::printf("DS2480B backend against the stand-in chip in real time, %d reads per rate\n", reads);
  std::printf("%7s %9s %9s %9s %9s %9s %6s %6s %9s %9s\n", "bit/s", "read ms", "pauses", "serial",
              "1-Wire", "sum", "writes", "ratio", "open ms", "session");
  for (int rate : {9600, 19200, 57600, 115200}) Measure(rate, fob, reads);
  std::printf("Behind a USB-serial bridge with 1 ms turnaround per exchange:\n");
  Measure(115200, fob, reads, std::chrono::milliseconds(1));
  std::printf(
      "read ms: wall time of a whole read; pauses: the reader's fixed gaps; serial:\n"
      "character time both ways; 1-Wire: time slots and resets, the bus floor; sum: the\n"
      "three together, what a read takes on an adapter with no host overhead (the\n"
      "floor); writes: the host's writes per read that reached the chip (a bridge\n"
      "delays each by its turnaround; at most two data bytes may be in flight above\n"
      "9600 bit/s, a whole slot at 9600); ratio: read ms over the floor;\n"
      "open/session: a session start on a fresh port and on an open one (ms).\n");
  return 0;
}
