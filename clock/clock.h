#pragma once

// Every question this program asks of time, behind one seam: the PC's date
// and time that the operator sees and the files record, the steady time that
// time-outs are measured on, and the waits in which that time passes. The
// program runs on SystemClock; tests give a clock that stands still until a
// wait moves it, so they fix the time and see a time-out without waiting it out.

#include <chrono>
#include <cstdint>

#ifndef _WIN32
struct pollfd;
#endif

namespace vintok::clock {

// Time of day in UTC as the configuration summary shows it.
struct UtcTimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Current local date and time as a date-time value.
  virtual double LocalNow() const = 0;
  // Current time of day in UTC.
  virtual UtcTimeOfDay UtcNow() const = 0;
  // Current moment as seconds since 1970-01-01 00:00:00 UTC: when a document
  // is made.
  virtual int64_t UtcSeconds() const = 0;
  // The time that time-outs and waits are measured on.
  virtual SteadyTime Now() const = 0;
  // A pause: the fob's between bytes, the hardware's to settle or power up,
  // a retry's for a lock another program holds.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
#ifndef _WIN32
  // poll(2) on one descriptor until it is ready or `deadline` has passed:
  // poll's result (above 0 ready, 0 deadline passed, below 0 failed, errno
  // set). Only the POSIX backends wait on a descriptor.
  virtual int Poll(pollfd& descriptor, SteadyTime deadline) = 0;
#endif
};

// The machine's clocks, poll(2) and real sleeps.
class SystemClock final : public Clock {
 public:
  double LocalNow() const override;
  UtcTimeOfDay UtcNow() const override;
  int64_t UtcSeconds() const override;
  SteadyTime Now() const override { return SteadyClock::now(); }
  void Pause(std::chrono::milliseconds duration) override;
#ifndef _WIN32
  int Poll(pollfd& descriptor, SteadyTime deadline) override;
#endif
};

}  // namespace vintok::clock
