#include "readflow/competitor_entry.h"

#include "base/time_units.h"
#include "base/wrap32.h"
#include "text/int_text.h"

namespace vintok::readflow {

namespace {

int32_t LenientInt(const std::string& text) { return text::StrToIntDef(text, 0); }

// The spin button steps the override by five minutes, within one day: after
// 23:55 comes 00:00.
constexpr int32_t kOverrideStepMinutes = 5;
constexpr int32_t kLastOverrideStep = kMinutesPerDay - kOverrideStepMinutes;

}  // namespace

int32_t ProposedFobNumber(const std::string& startText, int32_t fobOffset) {
  return Wrap32(int64_t{LenientInt(startText)} + fobOffset);
}

OverrideTime StepOverrideTime(const std::string& hourText, const std::string& minuteText,
                              int32_t openHour, bool later) {
  int32_t t = Wrap32(int64_t{LenientInt(hourText)} * kMinutesPerHour + LenientInt(minuteText));
  t = t / kOverrideStepMinutes * kOverrideStepMinutes;  // cut toward zero: 7 -> 5, -7 -> -5
  if (t == 0) t = Wrap32(int64_t{openHour} * kMinutesPerHour);
  t = Wrap32(int64_t{t} + (later ? kOverrideStepMinutes : -kOverrideStepMinutes));
  if (t > kLastOverrideStep) t = 0;
  if (t < 0) t = kLastOverrideStep;
  return {text::TwoDigitText(t / kMinutesPerHour), text::TwoDigitText(t % kMinutesPerHour)};
}

std::optional<std::string> HourWhenSwitchedOn(const std::string& hourText, int32_t openHour) {
  if (LenientInt(hourText) != 0) return std::nullopt;
  return text::TwoDigitText(openHour);
}

}  // namespace vintok::readflow
