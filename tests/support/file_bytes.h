#pragma once

// Byte-exact reading and writing of whole files, for tests and the programs
// the tests start, through the program's own seam to the disk.

#include <string>
#include <system_error>

#include "disk/disk_file_system.h"
#include "disk/file_system.h"

namespace vintok::testing {

// The file's bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  disk::DiskFileSystem disk;
  std::string bytes;
  if (disk::ReadWholeFile(disk, path, bytes)) return "";
  return bytes;
}

// Replaces the file's bytes, creating it when missing; a test that cannot
// write its own files has nothing to say.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  disk::DiskFileSystem disk;
  if (const std::error_code error = disk::ReplaceWholeFile(disk, path, bytes))
    throw std::system_error(error, path);
}

// Whether anything (a file, a folder) stands at `path`.
inline bool Exists(const std::string& path) {
  disk::DiskFileSystem disk;
  return disk.Kind(path) != disk::FileKind::Missing;
}

}  // namespace vintok::testing
