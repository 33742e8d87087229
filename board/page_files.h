#pragma once

// The page's own files, built into the program: nothing comes from the internet.

#include <span>
#include <string_view>

namespace vintok::board {

struct PageFile {
  std::string_view path;  // as requested, "/" for the page itself
  std::string_view contentType;
  std::string_view body;
};

std::span<const PageFile> PageFiles();

}  // namespace vintok::board
