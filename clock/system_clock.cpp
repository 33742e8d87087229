// The one platform file of time: the broken-down local and UTC time come
// from localtime_s/gmtime_s on Windows and their _r twins elsewhere, the
// thread-safe forms of each C library.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <thread>

#include "base/time_units.h"
#include "clock/clock.h"
#include "text/date_time.h"

#ifdef _WIN32
#include "base/windows_api.h"
// After windows.h, whose types it uses.
#include <timeapi.h>
#else
#include <poll.h>
#endif

namespace vintok::clock {
namespace {

struct WallTime {
  std::tm parts{};
  int millisecond = 0;
};

WallTime WallNow(bool local) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  WallTime wall;
  const auto sinceEpoch = now.time_since_epoch();
  wall.millisecond =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() %
                       kMillisecondsPerSecond);
  if (wall.millisecond < 0) wall.millisecond += kMillisecondsPerSecond;
#ifdef _WIN32
  if (local)
    localtime_s(&wall.parts, &seconds);
  else
    gmtime_s(&wall.parts, &seconds);
#else
  if (local)
    localtime_r(&seconds, &wall.parts);
  else
    gmtime_r(&seconds, &wall.parts);
#endif
  // A leap second shows as second 60, which a date-time value cannot hold.
  if (wall.parts.tm_sec > 59) wall.parts.tm_sec = 59;
  return wall;
}

}  // namespace

double SystemClock::LocalNow() const {
  const WallTime wall = WallNow(true);
  return text::EncodeDate(wall.parts.tm_year + 1900, wall.parts.tm_mon + 1, wall.parts.tm_mday) +
         text::EncodeTime(wall.parts.tm_hour, wall.parts.tm_min, wall.parts.tm_sec,
                          wall.millisecond);
}

UtcTimeOfDay SystemClock::UtcNow() const {
  const WallTime wall = WallNow(false);
  return {wall.parts.tm_hour, wall.parts.tm_min, wall.parts.tm_sec};
}

int64_t SystemClock::UtcSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SystemClock::Pause(std::chrono::milliseconds duration) {
#ifdef _WIN32
  // Windows sleeps in steps of its timer tick, 15.6 ms by default: a 2 ms
  // pause would take eight times as long and a read over a second. Ask for
  // 1 ms ticks for the life of the process.
  // The static runs the request once; whether it was granted is not needed:
  // without it the pauses are only longer.
  static const bool fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
  (void)fineTimer;
#endif
  std::this_thread::sleep_for(duration);
}

#ifndef _WIN32
int SystemClock::Poll(pollfd& descriptor, SteadyTime deadline) {
  // Rounded up, so that poll never wakes before the deadline; 0 once it has
  // passed.
  const auto left = deadline - SteadyClock::now();
  int milliseconds = 0;
  if (left > SteadyClock::duration::zero()) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    milliseconds = static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
  }
  return ::poll(&descriptor, 1, milliseconds);
}
#endif

}  // namespace vintok::clock
