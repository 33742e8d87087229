#pragma once

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "clock/clock.h"

namespace vintok::testing {

// The tests' clock. The PC's time is fixed at the worked example's day:
// 19/06/2012 12:00:00 on the PC, 10:00:00 UTC unless a test gives another UTC
// time of day. The steady time stands still until a wait moves it: a pause
// passes at once, moving it on by its length, and a poll that finds nothing
// ready moves it to the deadline, so a time-out is seen without waiting it
// out. The stand-ins of hardware that answer in time of their own derive
// from it and wait as their hardware does.
class FixedClock : public clock::Clock {
 public:
  static constexpr double kLocalNow = 41079.5;    // 19/06/2012 12:00:00
  static constexpr int64_t kUtcDay = 1340064000;  // 19/06/2012 00:00:00 UTC

  // How the waits pass: at once, or really (where another process must get
  // its turn, as a second writer holding a lock; the PC's time stays fixed),
  // or pauses at once and a wait on a descriptor really (a real server on
  // the other side, the program's own pauses without waiting them out: the
  // clock moves on by the time the server took, to the deadline when it
  // said nothing).
  enum class Waits { Pass, Real, PassButPollReal };

  FixedClock() = default;
  explicit FixedClock(clock::UtcTimeOfDay utc) : utc_(utc) {}
  explicit FixedClock(Waits waits) : waits_(waits) {}
  FixedClock(clock::UtcTimeOfDay utc, Waits waits) : utc_(utc), waits_(waits) {}

  double LocalNow() const override { return kLocalNow; }
  clock::UtcTimeOfDay UtcNow() const override { return utc_; }
  int64_t UtcSeconds() const override {
    return kUtcDay + int64_t{utc_.hour} * 3600 + utc_.minute * 60 + utc_.second;
  }
  clock::SteadyTime Now() const override {
    return waits_ == Waits::Real ? clock::SteadyClock::now() : now_;
  }

  void Pause(std::chrono::milliseconds duration) override {
    if (waits_ == Waits::Real)
      std::this_thread::sleep_for(duration);
    else
      now_ += duration;
    ++pauses;
    paused += duration;
    if (onPause) onPause(duration);
  }
#ifndef _WIN32
  int Poll(pollfd& descriptor, clock::SteadyTime deadline) override {
    if (waits_ != Waits::Pass) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Now());
      const clock::SteadyTime start = clock::SteadyClock::now();
      const int ready =
          ::poll(&descriptor, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (waits_ == Waits::PassButPollReal) {
        const clock::SteadyTime end = std::max(now_, deadline);
        now_ = ready == 0 ? end : std::min(end, now_ + (clock::SteadyClock::now() - start));
      }
      return ready;
    }
    const int ready = ::poll(&descriptor, 1, 0);
    if (ready == 0 && now_ < deadline) now_ = deadline;
    return ready;
  }
#endif

  // The pauses so far: how many and how long in all.
  int pauses = 0;
  std::chrono::milliseconds paused{0};
  // Sees each pause after the clock has moved on by it (to log it among a
  // port's calls, or to let another writer go at a given moment).
  std::function<void(std::chrono::milliseconds)> onPause;

 protected:
  clock::SteadyTime now_{};

 private:
  clock::UtcTimeOfDay utc_{10, 0, 0};
  Waits waits_ = Waits::Pass;
};

}  // namespace vintok::testing
