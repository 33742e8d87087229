#pragma once

#include "config/clock.h"

namespace vintok::testing {

// A clock fixed at the worked example's day: 19/06/2012 12:00:00 on the PC,
// 10:00:00 UTC unless a test gives another UTC time of day.
class FixedClock final : public config::Clock {
 public:
  static constexpr double kLocalNow = 41079.5;  // 19/06/2012 12:00:00

  FixedClock() = default;
  explicit FixedClock(config::UtcTimeOfDay utc) : utc_(utc) {}

  double LocalNow() const override { return kLocalNow; }
  config::UtcTimeOfDay UtcNow() const override { return utc_; }

 private:
  config::UtcTimeOfDay utc_{10, 0, 0};
};

}  // namespace vintok::testing
