#pragma once

// A read for the archive's tests and benchmarks, told apart by its start
// number: fob number the same (unless given), a registration number ending
// in the fob number, slot 0 a second later for each start number.

#include <cstdint>
#include <string>

#include "readout/readout_archive.h"

namespace vintok::testing {

inline readout::ArchivedRead NumberedRead(int startNumber, int fob = 0) {
  readout::ArchivedRead read;
  read.pcTime = "2012-06-19 12:00:00";
  read.startNumText = std::to_string(startNumber);
  read.fobNumText = std::to_string(fob != 0 ? fob : startNumber);
  read.registration = {0x0C, 0x5A, 0x3E, 0x11, 0x00, 0x00, 0x00, static_cast<uint8_t>(fob)};
  read.slots.fill(-1);
  read.slots[0] = 1340092800 + startNumber;
  return read;
}

}  // namespace vintok::testing
