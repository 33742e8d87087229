#pragma once

// A file built into the program by the build (vintok_embed_files in
// cmake/VintokHelpers.cmake): the page the board serves, the hub's SQL, the
// IOF schema. Nothing of it is read from the disk at run time.

#include <string_view>

namespace vintok {

struct EmbeddedFile {
  std::string_view name;   // the file's name, without its folder
  std::string_view bytes;  // as the file holds them
};

}  // namespace vintok
