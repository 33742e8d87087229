#pragma once

// Readable names for tests that run once per edition: gtest prints the
// parameter as "Current" or "Earlier" instead of its bytes, and the test
// name ends in the same word.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "edition/edition.h"

namespace vintok {

inline const char* EditionName(Edition edition) {
  return edition == Edition::Earlier ? "Earlier" : "Current";
}

inline void PrintTo(Edition edition, std::ostream* out) { *out << EditionName(edition); }

namespace testing {

inline std::string EditionTestName(const ::testing::TestParamInfo<Edition>& info) {
  return EditionName(info.param);
}

}  // namespace testing
}  // namespace vintok
