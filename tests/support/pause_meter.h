#pragma once

#include <chrono>

#include "clock/clock.h"
#include "fixed_clock.h"

namespace vintok::testing {

// A clock whose waits really pass (FixedClock's real waits), counting the
// pauses asked of it and measuring how long they really took; with `sleeps`
// false the pauses pass at once.
class PauseMeter final : public clock::Clock {
 public:
  explicit PauseMeter(bool sleeps = true) : sleeps_(sleeps) {}

  double LocalNow() const override { return system_.LocalNow(); }
  clock::UtcTimeOfDay UtcNow() const override { return system_.UtcNow(); }
  int64_t UtcSeconds() const override { return system_.UtcSeconds(); }
  clock::SteadyTime Now() const override { return system_.Now(); }
  void Pause(std::chrono::milliseconds duration) override {
    pausedMs += static_cast<double>(duration.count());
    if (!sleeps_) return;
    const clock::SteadyTime before = Now();
    system_.Pause(duration);
    sleptMs += std::chrono::duration<double, std::milli>(Now() - before).count();
  }
#ifndef _WIN32
  int Poll(pollfd& descriptor, clock::SteadyTime deadline) override {
    return system_.Poll(descriptor, deadline);
  }
#endif

  double pausedMs = 0;  // the pauses asked for
  double sleptMs = 0;   // the time they took

 private:
  FixedClock system_{FixedClock::Waits::Real};
  bool sleeps_;
};

}  // namespace vintok::testing
