#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "disk/disk_file_system.h"
#include "readout/append_marker.h"

namespace vintok::testing {

// The marker an append of `block` to the file at `path`, then `before` bytes
// long, puts beside it; empty when the file cannot be opened.
inline std::string GenuineMarker(const std::string& path, uint64_t before,
                                 const std::string& block) {
  disk::DiskFileSystem disk;
  std::error_code error;
  std::unique_ptr<disk::File> file = disk.Open(path, disk::OpenMode::Read, error);
  readout::AppendMarker marker;
  if (!file || file->Identity(marker.file)) return {};
  marker.before = before;
  marker.block = block;
  return readout::MarkerText(marker);
}

}  // namespace vintok::testing
