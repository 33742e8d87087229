#pragma once

// The fob the adapter benchmarks read: a start and a finish punch, so that a
// read walks the whole memory and verifies it as at the finish.

#include "ibutton/fob_file.h"

namespace vintok::testing {

inline ibutton::FobImage BenchFob() {
  return *ibutton::ParseFobText(
              "rom = 0C 9A 3E 51 00 00 00 E4\nslot 0 = 1340100000\nslot 31 = 1340104542\n")
              .fob;
}

}  // namespace vintok::testing
