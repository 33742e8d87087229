#pragma once

// The results list as an HTML page for a browser's Print (the board's
// /print): the same list as vintok-results --pdf, a class never split across
// a printed page where it fits on one.

#include <string>

#include "ranking/printed_results.h"

namespace vintok::board {

// The whole page; every text from the files is escaped.
std::string PrintPage(const ranking::PrintedResults& printed);

}  // namespace vintok::board
