#pragma once

// The worked example's event (worked_event.h) and its expected output files.

#include <string>

#include "test_files.h"
#include "worked_event.h"

namespace vintok::testing {

inline std::string ExpectedText(const std::string& name) {
  return ReadBytes(std::string(VINTOK_TEST_DATA_DIR) + "/expected/" + name);
}

}  // namespace vintok::testing
