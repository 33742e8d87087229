#pragma once

// A fob file of tests/data/fobs, loaded; a test that cannot load it stops.

#include <optional>
#include <stdexcept>
#include <string>

#include "disk/disk_file_system.h"
#include "ibutton/fob_file.h"

namespace vintok::testing {

inline ibutton::FobImage LoadFob(const std::string& name) {
  disk::DiskFileSystem disk;
  std::optional<ibutton::FobImage> fob =
      ibutton::LoadFobFile(disk, std::string(VINTOK_TEST_DATA_DIR) + "/fobs/" + name);
  if (!fob) throw std::runtime_error(name + " did not load");
  return *fob;
}

}  // namespace vintok::testing
