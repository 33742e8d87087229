// Appends the bytes of one file to another as the reader appends a read to
// its archive: whole, under the file's lock, flushed before it ends. For the
// checks that watch a Windows program follow a growing archive under Wine.
//
// usage: append_block FILE BLOCK_FILE
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "clock/clock.h"
#include "disk/disk_file_system.h"
#include "readout/append_file.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: append_block FILE BLOCK_FILE\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "append_block: cannot read " << argv[2] << "\n";
    return 2;
  }
  const std::string block{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  vintok::disk::DiskFileSystem disk;
  vintok::clock::SystemClock clock;
  try {
    if (const auto notice = vintok::readout::AppendBlock(disk, clock, argv[1], "", block))
      std::cerr << *notice << "\n";
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << "\n";
    return 1;
  }
  return 0;
}
