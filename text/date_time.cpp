#include "text/date_time.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/civil_date.h"
#include "base/time_units.h"
#include "base/wrap32.h"

namespace vintok::text {
namespace {

constexpr int64_t kMillisecondsPerDay = int64_t{kSecondsPerDay} * kMillisecondsPerSecond;
// Day counts from 1970-01-01 and date-time values (days since 1899-12-30)
// differ by this many days.
constexpr int64_t kUnixEpochDays = static_cast<int64_t>(kUnixEpochDateTime);
static_assert(DaysFromCivil(1899, 12, 30) == -kUnixEpochDays);

}  // namespace

double EpochToDateTime(int32_t seconds) {
  return static_cast<double>(seconds) / kSecondsPerDay + kUnixEpochDateTime;
}

int32_t DateTimeToEpoch(double dateTime) {
  const double seconds =
      std::nearbyint((dateTime - kUnixEpochDateTime) * kSecondsPerDay);  // ties to even
  if (!(seconds >= -9.2e18 && seconds <= 9.2e18)) return 0;              // NaN or far out of range
  return Wrap32(static_cast<int64_t>(seconds));
}

double EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    throw std::runtime_error("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDays);
}

double EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    throw std::runtime_error("Invalid argument to time encode");
  const int64_t ms = ((hour * int64_t{kMinutesPerHour} + minute) * kSecondsPerMinute + second) *
                         kMillisecondsPerSecond +
                     millisecond;
  return static_cast<double>(ms) / kMillisecondsPerDay;
}

namespace {

struct DateAndTimeOfDay {
  CivilDate date;
  int64_t msOfDay;
};

// Splits into whole days and time of day through milliseconds, rounding the
// way the value was built, so whole seconds come back exact.
DateAndTimeOfDay SplitDateTime(double dateTime) {
  const int64_t totalMs =
      static_cast<int64_t>(std::llround(std::fabs(dateTime) * kMillisecondsPerDay));
  int64_t days = totalMs / kMillisecondsPerDay;
  if (dateTime < 0) days = -days;
  return {CivilFromDays(days - kUnixEpochDays), totalMs % kMillisecondsPerDay};
}

// yyyy-mm-dd hh:nn:ss.
std::string SortableText(const CivilDate& date, int64_t secondsOfDay) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day,
                static_cast<int>(secondsOfDay / kSecondsPerHour),
                static_cast<int>(secondsOfDay / kSecondsPerMinute % kMinutesPerHour),
                static_cast<int>(secondsOfDay % kSecondsPerMinute));
  return text;
}

}  // namespace

std::string SortableDateTimeText(double dateTime) {
  const auto [date, msOfDay] = SplitDateTime(dateTime);
  return SortableText(date, msOfDay / kMillisecondsPerSecond);
}

std::string SortableUtcText(int64_t seconds) {
  const int64_t days = (seconds >= 0 ? seconds : seconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
  return SortableText(CivilFromDays(days), seconds - days * kSecondsPerDay);
}

std::string DateTimeText(double dateTime) {
  const auto [date, msOfDay] = SplitDateTime(dateTime);
  // Milliseconds are not shown, so they do not count towards midnight either.
  const int64_t secondsOfDay = msOfDay / kMillisecondsPerSecond;
  char text[48];
  if (secondsOfDay == 0) {
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
  } else {
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", date.day, date.month,
                  date.year, static_cast<int>(secondsOfDay / kSecondsPerHour),
                  static_cast<int>(secondsOfDay / kSecondsPerMinute % kMinutesPerHour),
                  static_cast<int>(secondsOfDay % kSecondsPerMinute));
  }
  return text;
}

}  // namespace vintok::text
