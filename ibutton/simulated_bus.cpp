#include "ibutton/simulated_bus.h"

#include <algorithm>

namespace vintok::ibutton {

using fob::kBytesPerSlot;
using fob::kMatchRom;
using fob::kReadMemory;
using fob::kReadRom;
using fob::kSkipRom;

SimulatedBus::SimulatedBus(std::optional<FobImage> fob) : fob_(std::move(fob)) {}

bool SimulatedBus::Reset() {
  state_ = fob_ ? State::RomCommand : State::Silent;
  return fob_.has_value();
}

uint8_t SimulatedBus::TouchByte(uint8_t sent) {
  switch (state_) {
    case State::SendRom: {
      const uint8_t driven = fob_->rom[romIndex_];
      if (++romIndex_ == fob::kRegistrationBytes) state_ = State::FunctionCommand;
      return sent & driven;
    }
    case State::Memory:
      return sent & MemoryByte();
    case State::Silent:
      return sent;
    default:
      return Listen(sent);
  }
}

// The fob reads the master's byte while it waits for a command or an address.
uint8_t SimulatedBus::Listen(uint8_t sent) {
  switch (state_) {
    case State::RomCommand:
      if (sent == kReadRom) {
        state_ = State::SendRom;
        romIndex_ = 0;
      } else if (sent == kMatchRom) {
        state_ = State::MatchRom;
        romIndex_ = 0;
        romMatches_ = true;
      } else {
        state_ = sent == kSkipRom ? State::FunctionCommand : State::Silent;
      }
      break;
    case State::MatchRom:
      romMatches_ = romMatches_ && sent == fob_->rom[romIndex_];
      if (++romIndex_ == fob::kRegistrationBytes)
        state_ = romMatches_ ? State::FunctionCommand : State::Silent;
      break;
    case State::FunctionCommand:
      state_ = sent == kReadMemory ? State::AddressLow : State::Silent;
      break;
    case State::AddressLow:
      address_ = sent;
      state_ = State::AddressHigh;
      break;
    case State::AddressHigh:
      address_ = static_cast<uint16_t>(address_ | (sent << 8));
      latched_.fill(std::nullopt);
      state_ = State::Memory;
      break;
    default:
      break;
  }
  return sent;
}

std::optional<std::array<uint8_t, fob::kRegistrationBytes>> SimulatedBus::SearchRom() {
  if (state_ != State::RomCommand) {
    state_ = State::Silent;
    return std::nullopt;
  }
  state_ = State::FunctionCommand;
  return fob_->rom;
}

uint8_t SimulatedBus::MemoryByte() {
  const uint16_t address = address_++;
  if (address >= fob::kMemoryBytes) return 0xFF;
  const int slot = address / kBytesPerSlot;
  const auto& values = fob_->slotValues[slot];
  if (values.empty()) return 0xFF;
  if (!latched_[slot]) {
    const int reach = reachCount_[slot]++;
    latched_[slot] = values[std::min<size_t>(reach, values.size() - 1)];
  }
  const int shift = 8 * (kBytesPerSlot - 1 - address % kBytesPerSlot);  // big-endian
  return static_cast<uint8_t>(*latched_[slot] >> shift);
}

}  // namespace vintok::ibutton
