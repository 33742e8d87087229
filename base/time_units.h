#pragma once

// Units of time as the program counts them: punches and the event's window in
// seconds, the override in minutes, the PC's clock in milliseconds.

namespace vintok {

inline constexpr int kMillisecondsPerSecond = 1000;
inline constexpr int kSecondsPerMinute = 60;
inline constexpr int kMinutesPerHour = 60;
inline constexpr int kHoursPerDay = 24;
inline constexpr int kSecondsPerHour = kSecondsPerMinute * kMinutesPerHour;
inline constexpr int kMinutesPerDay = kMinutesPerHour * kHoursPerDay;
inline constexpr int kSecondsPerDay = kSecondsPerHour * kHoursPerDay;

}  // namespace vintok
