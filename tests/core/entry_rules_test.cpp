// The rules of the entry fields, without the window: the proposed fob
// number, the override's spin steps and what switching it on does.

#include <gtest/gtest.h>

#include "readflow/competitor_entry.h"
#include "text/int_text.h"

namespace vintok::readflow {
namespace {

TEST(CompetitorEntry, ProposedFobNumberReadsTheStartNumberLeniently) {
  const struct {
    const char* start;
    int32_t offset;
    int32_t fob;
  } cases[] = {
      {"12", 100, 112},
      {"", 100, 100},
      {"7 ", 100, 100},
      {" 7", 100, 107},
      {"$0A", 100, 110},
      {"-5", 100, 95},
      {"2147483647", 1, -2147483647 - 1},  // wraps as the 32-bit sum does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(ProposedFobNumber(c.start, c.offset), c.fob);
  }
}

TEST(CompetitorEntry, SpinStepsFiveMinutesWithinOneDayFromTheOpeningHour) {
  const struct {
    const char* hour;
    const char* minute;
    bool later;
    const char* next;  // "HH:MM"
  } cases[] = {
      {"00", "00", true, "09:05"},  // not set: starts at the opening hour
      {"00", "00", false, "08:55"}, {"10", "07", true, "10:10"},  // cut to the step below first
      {"23", "55", true, "00:00"},                                // after the day's last step
      {"00", "05", false, "00:00"},                               // the day's first step
      {"ab", "", true, "09:05"},    // texts that are no numbers count as 0
      {"-1", "30", true, "23:55"},  // before the day: its last step
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hour) + ":" + c.minute + (c.later ? " later" : " earlier"));
    const OverrideTime next = StepOverrideTime(c.hour, c.minute, 9, c.later);
    EXPECT_EQ(next.hour + ":" + next.minute, c.next);
  }
}

TEST(CompetitorEntry, SwitchingTheOverrideOnFillsAnUnsetHourWithTheOpeningHour) {
  EXPECT_EQ(HourWhenSwitchedOn("00", 9), "09");
  EXPECT_EQ(HourWhenSwitchedOn("", 13), "13");
  EXPECT_EQ(HourWhenSwitchedOn("x", 100), "100");
  EXPECT_EQ(HourWhenSwitchedOn("07", 9), std::nullopt);
  EXPECT_EQ(text::TwoDigitText(-5), "-05");
}

}  // namespace
}  // namespace vintok::readflow
