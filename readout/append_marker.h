#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "disk/file_system.h"

namespace vintok::readout {

// What the marker beside a file records about the append under way: which
// file it is, its length before the append and the very bytes being
// appended. With them a recovery can prove that bytes at the end of the file
// are the unfinished part of this append and nothing else.
struct AppendMarker {
  disk::FileIdentity file;
  uint64_t before = 0;
  std::string block;
};

// The marker's text: four lines an operator can read, then the block as it
// is written into the file.
//
//   vintok unfinished append\n
//   file <volume> <index>\n
//   before <length>\n
//   block <length>\n
//   <the block's bytes>
std::string MarkerText(const AppendMarker& marker);

enum class MarkerState {
  Complete,  // a whole marker, in `marker`
  Torn,      // the start of one: its write was cut short, so the block's had not begun
  Foreign,   // anything else: not written by an append of this program
};
MarkerState ParseMarker(std::string_view text, AppendMarker& marker);

}  // namespace vintok::readout
