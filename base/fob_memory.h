#pragma once

// The punch fob as the boxes write it and the reader reads it: a 1-Wire
// memory device with an 8-byte registration number and 32 slots of 4 bytes,
// each slot holding one punch time, most significant byte first.

#include <cstdint>

namespace vintok::fob {

inline constexpr int kSlotCount = 32;
inline constexpr int kBytesPerSlot = 4;
inline constexpr int kMemoryBytes = kSlotCount * kBytesPerSlot;  // address 128 on reads 0xFF
inline constexpr int kRegistrationBytes = 8;

// ROM commands, sent after a reset.
inline constexpr uint8_t kReadRom = 0x33;    // the registration number follows, 8 bytes
inline constexpr uint8_t kSkipRom = 0xCC;    // addresses the only device on the line
inline constexpr uint8_t kMatchRom = 0x55;   // addresses the device whose 8 bytes follow
inline constexpr uint8_t kSearchRom = 0xF0;  // finds the devices bit by bit
// Memory command: two address bytes (low, high) follow, then the memory
// streams from that address for as long as the master reads.
inline constexpr uint8_t kReadMemory = 0xF0;
// A byte of all ones: the master leaves the line to the fob for eight read slots.
inline constexpr uint8_t kReadByte = 0xFF;

}  // namespace vintok::fob
