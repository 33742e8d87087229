#pragma once

// The page's own files, built into the program: nothing comes from the internet.

#include <span>
#include <string>
#include <string_view>

namespace vintok::board {

struct PageFile {
  std::string path;  // as requested, "/" for the page itself
  std::string_view contentType;
  std::string_view body;
};

// In the order vintok-board/CMakeLists.txt builds them in, the page first.
std::span<const PageFile> PageFiles();

}  // namespace vintok::board
