// Appends the bytes of one file to another as the reader appends a read to
// its archive: whole, under the file's lock, flushed before it ends. For the
// checks that watch a Windows program follow a growing archive under Wine.
//
// usage: append_block FILE BLOCK_FILE
#include <iostream>
#include <string>

#include "disk/disk_file_system.h"
#include "file_bytes.h"
#include "fixed_clock.h"
#include "readout/append_file.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: append_block FILE BLOCK_FILE\n";
    return 2;
  }
  vintok::disk::DiskFileSystem disk;
  std::string block;
  if (vintok::disk::ReadWholeFile(disk, argv[2], block)) {
    std::cerr << "append_block: cannot read " << argv[2] << "\n";
    return 2;
  }
  // A lock another program holds is waited out as the reader does.
  vintok::testing::FixedClock clock(vintok::testing::FixedClock::Waits::Real);
  try {
    if (const auto notice = vintok::readout::AppendBlock(disk, clock, argv[1], "", block))
      std::cerr << *notice << "\n";
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << "\n";
    return 1;
  }
  return 0;
}
