#pragma once

// Punch times, offsets and run times are kept in signed 32-bit registers that
// wrap on overflow, as the fob's and the boxes' registers do. The arithmetic
// is done unsigned, where wrapping is defined, and read back as signed.

#include <cstdint>

namespace vintok {

// The low 32 bits of `value`, read as signed.
constexpr int32_t Wrap32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}
constexpr int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace vintok
