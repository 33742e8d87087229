#include "readout/evaluation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "base/time_units.h"
#include "base/wrap32.h"
#include "edition/edition_rules.h"
#include "text/date_time.h"
#include "text/int_text.h"

namespace vintok::readout {
namespace {

// The time limit counts in units of two minutes.
constexpr int32_t kSecondsPerTimeLimitUnit = 2 * kSecondsPerMinute;
constexpr int32_t kLastHour = 23;
constexpr int32_t kLastMinute = 59;

void CheckSlotNumber(int32_t slot, const char* what) {
  if (slot < 0 || slot >= kSlotCount)
    throw std::invalid_argument(std::string(what) + " control " + std::to_string(slot) +
                                " is not a slot number 0..31");
}

// The boxes keep UTC; the event runs on local time, and its clock wraps like
// a 32-bit register.
void MoveToLocalTime(Evaluation& e, const config::EventConfig& config) {
  const int32_t shift = WrapMul(config.UtcOffset, kSecondsPerHour);
  for (int32_t& value : e.PunchTable) value = WrapAdd(value, shift);
}

// Start-time override: the operator's hour and minute on the finish punch's
// calendar day replace the start punch. 00:00 means "no override".
void ApplyOverride(Evaluation& e, const config::EventConfig& config, const OverrideInput& override,
                   const EditionRules& rules) {
  const int32_t hour = std::min(text::StrToIntDef(override.hourText, 0), kLastHour);
  const int32_t minute = std::min(text::StrToIntDef(override.minuteText, 0), kLastMinute);
  const bool switchedOn = !rules.overrideHasSwitch || override.switchedOn;
  if (!switchedOn || static_cast<int64_t>(hour) + minute <= 0) return;
  const double timeOfDay = text::EncodeTime(hour, minute, 0, 0);  // throws when negative
  const double day = std::trunc(text::EpochToDateTime(e.FinishTime));
  e.StartTime = text::DateTimeToEpoch(day + timeOfDay);
  e.PunchTable[static_cast<size_t>(config.StartControl)] = e.StartTime;
}

// Names every slot in the grid and marks whether it holds a valid punch: a
// punch inside the window in a slot that has a fox, the start or the finish.
// Every other slot gets kNoPunchTime so that it sorts last.
void FillGrid(Evaluation& e, const config::EventConfig& config) {
  e.PunchCount = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto s = static_cast<size_t>(slot);
    std::string& name = e.grid[s][0];
    std::string& mark = e.grid[s][1];
    name = std::to_string(slot);
    if (slot == config.StartControl)
      name += " (START)";
    else if (slot == config.FinishControl)
      name += " (FINISH)";

    if (config.FoxNumbers[s] > 0 || slot == config.StartControl || slot == config.FinishControl) {
      const int32_t value = e.PunchTable[s];
      if (config.WindowOpen <= value && value < config.WindowClose) {
        mark = text::DateTimeText(text::EpochToDateTime(value));
        ++e.PunchCount;
      } else {
        mark = " (NO PUNCH)";
        e.PunchTable[s] = kNoPunchTime;
      }
    } else {
      mark = " ";
      e.PunchTable[s] = kNoPunchTime;
    }
  }
}

// The slots in time order; equal times keep slot order, so the slots without
// a valid punch stay last in slot order. Position 32 holds -1.
void OrderByTime(Evaluation& e) {
  const auto slots = e.SlotOrder.begin();
  std::iota(slots, slots + kSlotCount, int16_t{0});
  std::stable_sort(slots, slots + kSlotCount, [&e](int16_t a, int16_t b) {
    return e.PunchTable[static_cast<size_t>(a)] < e.PunchTable[static_cast<size_t>(b)];
  });
  e.SlotOrder[kSlotCount] = -1;
}

// The finish must be the latest valid punch. Otherwise the run is timed
// against the time limit, and the finish becomes the last entry of the order
// (a 33rd one when all 32 slots hold valid punches).
void FinishFallback(Evaluation& e, const config::EventConfig& config, const EditionRules& rules) {
  const bool finishInOrder =
      e.PunchCount > 0 &&
      e.SlotOrder[static_cast<size_t>(e.PunchCount - 1)] == config.FinishControl;
  if (finishInOrder) return;
  e.ErrorLines.emplace_back(rules.finishErrorLine);
  ++e.PunchCount;
  e.FinishTime = WrapAdd(e.StartTime, WrapMul(config.TimeLimit, kSecondsPerTimeLimitUnit));
  e.PunchTable[static_cast<size_t>(config.FinishControl)] = e.FinishTime;
  e.SlotOrder[static_cast<size_t>(e.PunchCount - 1)] = static_cast<int16_t>(config.FinishControl);
}

}  // namespace

int SlotAt(const Evaluation& evaluation, int position) {
  if (position < 0 || position >= static_cast<int>(evaluation.SlotOrder.size()))
    throw std::out_of_range("slot order position " + std::to_string(position) + " out of range");
  const int slot = evaluation.SlotOrder[static_cast<size_t>(position)];
  if (slot < 0 || slot >= kSlotCount)
    throw std::out_of_range("slot order position " + std::to_string(position) +
                            " holds no slot number");
  return slot;
}

Evaluation EvaluatePunches(const std::array<int32_t, kSlotCount>& punches,
                           const config::EventConfig& config, const OverrideInput& override,
                           Edition edition) {
  CheckSlotNumber(config.StartControl, "Start");
  CheckSlotNumber(config.FinishControl, "Finish");
  const EditionRules& rules = RulesOf(edition);

  Evaluation e;
  e.PunchTable = punches;
  MoveToLocalTime(e, config);
  e.StartTime = e.PunchTable[static_cast<size_t>(config.StartControl)];
  e.FinishTime = e.PunchTable[static_cast<size_t>(config.FinishControl)];
  ApplyOverride(e, config, override, rules);

  // Both window ends count as inside for the start check.
  const int32_t start = e.PunchTable[static_cast<size_t>(config.StartControl)];
  if (start < config.WindowOpen || start > config.WindowClose)
    e.ErrorLines.emplace_back(rules.startErrorLine);

  FillGrid(e, config);
  OrderByTime(e);
  FinishFallback(e, config, rules);

  e.RunTime = WrapSub(e.FinishTime, e.StartTime);
  e.FoxesFound = static_cast<int16_t>(e.PunchCount - 2);
  return e;
}

}  // namespace vintok::readout
