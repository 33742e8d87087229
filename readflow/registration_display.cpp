#include "readflow/registration_display.h"

#include <cstdint>
#include <cstdio>

namespace vintok::readflow {

RegistrationDisplay DisplayOf(const ibutton::RegistrationNumber& rom) {
  RegistrationDisplay display;
  uint64_t value = 0;
  for (size_t i = 0; i < rom.bytesRead.size(); ++i) {
    const uint8_t b = rom.bytesRead[i];
    value = value * 256u + b;
    char cell[3];
    std::snprintf(cell, sizeof cell, "%02X", b);
    display.cells[display.cells.size() - 1 - i] = cell;
  }
  display.text = std::to_string(static_cast<int64_t>(value));
  return display;
}

}  // namespace vintok::readflow
