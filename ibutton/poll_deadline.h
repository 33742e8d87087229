#pragma once

#include <algorithm>
#include <chrono>
#include <limits>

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

}  // namespace vintok::ibutton
