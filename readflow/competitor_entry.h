#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vintok::readflow {

// The entry fields' texts while nothing has been entered: a read needs a fob
// number other than the exact text "000" and a start number other than 0.
inline constexpr std::string_view kNoFobNumber = "000";
inline constexpr std::string_view kNoStartNumber = "0";

// The fob number proposed for a start number text; a text that is not an
// integer counts as start number 0.
int32_t ProposedFobNumber(const std::string& startText, int32_t fobOffset);

// The override time one spin step later (+5 minutes) or earlier (-5 minutes).
// The time is kept on multiples of 5 minutes from 00:00 to 23:55; 00:00 counts
// as not set, so a step from it starts at the opening hour.
struct OverrideTime {
  std::string hour;
  std::string minute;
};
OverrideTime StepOverrideTime(const std::string& hourText, const std::string& minuteText,
                              int32_t openHour, bool later);

// The override's hour text once the operator switches the override on: an
// hour that is not set (0, or no number) becomes the opening hour; nullopt
// when the typed hour stays.
std::optional<std::string> HourWhenSwitchedOn(const std::string& hourText, int32_t openHour);

}  // namespace vintok::readflow
