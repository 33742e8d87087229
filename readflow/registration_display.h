#pragma once

#include <array>
#include <string>

#include "ibutton/punch_reader.h"

namespace vintok::readflow {

// The fob's registration number as the window shows it: the registration grid's eight
// cells and the registration number field's text.
struct RegistrationDisplay {
  std::array<std::string, 8> cells;  // two hex digits a byte; the first byte read in column 7
  std::string text;  // the eight bytes as one signed number, the first byte read most significant
};

RegistrationDisplay DisplayOf(const ibutton::RegistrationNumber& rom);

}  // namespace vintok::readflow
