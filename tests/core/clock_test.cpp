#include "clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>

#include "text/date_time.h"

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

namespace vintok::clock {
namespace {

TEST(SystemClock, AgreesWithTheCLibrary) {
  const SystemClock clock;
  const std::time_t before = std::time(nullptr);
  const double local = clock.LocalNow();
  const UtcTimeOfDay utc = clock.UtcNow();
  const int64_t utcSeconds = clock.UtcSeconds();
  const std::time_t after = std::time(nullptr);
  // Local time is within a day's time zones of UTC.
  const int64_t localEpoch = text::DateTimeToEpoch(local);
  EXPECT_LE(localEpoch, static_cast<int64_t>(after) + 15 * 3600);
  EXPECT_GE(localEpoch, static_cast<int64_t>(before) - 15 * 3600);
  // UTC time of day is the epoch count's, give or take the call's duration.
  // time() reads the kernel's coarse clock, which may still show the last
  // second for a few milliseconds after the system clock has moved on: the
  // window ends a second after `after`.
  const int64_t seconds = utc.hour * 3600 + utc.minute * 60 + utc.second;
  const int64_t expectedLow = static_cast<int64_t>(before) % 86400;
  const int64_t expectedHigh = (static_cast<int64_t>(after) + 1) % 86400;
  EXPECT_LE((seconds - expectedLow + 86400) % 86400, (expectedHigh - expectedLow + 86400) % 86400)
      << seconds << " " << expectedLow << " " << expectedHigh;
  // The epoch count is the C library's, in the same window.
  EXPECT_GE(utcSeconds, static_cast<int64_t>(before));
  EXPECT_LE(utcSeconds, static_cast<int64_t>(after) + 1);
  EXPECT_GE(utc.minute, 0);
  EXPECT_LE(utc.minute, 59);
}

#ifndef _WIN32
// A poll waits until its deadline and no longer, and returns at once for a
// descriptor that is ready.
TEST(SystemClock, PollWaitsUntilTheDeadlineUnlessTheDescriptorIsReady) {
  SystemClock clock;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pollfd descriptor{ends[0], POLLIN, 0};
  const SteadyTime start = clock.Now();
  EXPECT_EQ(clock.Poll(descriptor, start + std::chrono::milliseconds(30)), 0);
  EXPECT_GE(clock.Now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(clock.Poll(descriptor, start), 0);  // a deadline gone by: one look

  ASSERT_EQ(write(ends[1], "x", 1), 1);
  const SteadyTime ready = clock.Now();
  EXPECT_EQ(clock.Poll(descriptor, ready + std::chrono::seconds(10)), 1);
  EXPECT_LT(clock.Now() - ready, std::chrono::seconds(5));
  close(ends[0]);
  close(ends[1]);
}
#endif

}  // namespace
}  // namespace vintok::clock
