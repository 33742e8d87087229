// One read of the worked example's fob on the simulated port, with the real
// pauses the fob needs, repeated a few times. Prints the wall time of each
// read next to the sum of its pauses; the difference is what the program and
// the simulated bus add. The overhead is split into the time the sleeps ran
// past their pause (the operating system's timer) and the work between them.

#include <chrono>
#include <cstdio>
#include <string>

#include "disk/disk_file_system.h"
#include "ibutton/punch_reader.h"
#include "ibutton/simulated_port.h"
#include "pause_meter.h"

using namespace vintok::ibutton;

int main(int argc, char* argv[]) {
  const std::string fob = argc > 1 ? argv[1] : VINTOK_EXAMPLES_DIR "/fob-worked-example.txt";
  const int repeats = argc > 2 ? std::stoi(argv[2]) : 5;

  vintok::disk::DiskFileSystem disk;
  SimulatedPort port(fob, disk);
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::duration<double, std::milli>;
  vintok::testing::PauseMeter clock;
  PunchMemoryReader reader(port, clock, vintok::Edition::Current, SimulatedPort::kPort);

  std::printf("fob: %s\n", fob.c_str());
  std::printf("%4s %10s %10s %10s %12s %10s  %s\n", "read", "wall ms", "pauses ms", "overhead",
              "sleep late", "work ms", "outcome");
  double worstWork = 0;
  for (int i = 1; i <= repeats; ++i) {
    clock.pausedMs = 0;
    clock.sleptMs = 0;
    const auto begin = Clock::now();
    const FobRead read = reader.Read();
    const double wallMs = Ms(Clock::now() - begin).count();
    const double workMs = wallMs - clock.sleptMs;
    if (workMs > worstWork) worstWork = workMs;
    std::printf("%4d %10.3f %10.0f %10.3f %12.3f %10.3f  %s\n", i, wallMs, clock.pausedMs,
                wallMs - clock.pausedMs, clock.sleptMs - clock.pausedMs, workMs,
                read.outcome == ReadOutcome::Verified ? "verified" : "not verified");
  }
  std::printf("largest work outside the pauses: %.3f ms\n", worstWork);
  return 0;
}
