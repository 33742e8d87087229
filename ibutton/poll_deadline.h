#pragma once

// Time-outs of the backends that wait on a descriptor (serial, w1): a
// deadline on the steady clock, and a clock a backend can be given instead so
// that tests see a time-out without waiting it out.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace vintok::ibutton {

using PollClock = std::chrono::steady_clock;

// Milliseconds left until the deadline, rounded up so that poll never wakes
// before it; 0 once it has passed.
inline int MillisecondsLeft(PollClock::time_point deadline) {
  const auto left = deadline - PollClock::now();
  if (left <= PollClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

// The time a backend measures its exchanges in, and its waits, which is
// where that time passes.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual PollClock::time_point Now() = 0;
  // poll(2) on one descriptor until it is ready or `deadline` has passed:
  // poll's result (above 0 ready, 0 deadline passed, below 0 failed, errno set).
  virtual int Poll(pollfd& descriptor, PollClock::time_point deadline) = 0;
  // A pause the hardware needs (a rate change to settle, power to come up).
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

// The steady clock, poll(2) and sleeps.
class RealWaitClock final : public WaitClock {
 public:
  PollClock::time_point Now() override { return PollClock::now(); }
  int Poll(pollfd& descriptor, PollClock::time_point deadline) override {
    return ::poll(&descriptor, 1, MillisecondsLeft(deadline));
  }
  void Pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace vintok::ibutton
