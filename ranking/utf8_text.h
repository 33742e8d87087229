#pragma once

// Helpers for the lines and fields of start lists, class rules and
// corrections, whose texts are UTF-8 (text::TextAsUtf8 makes them so).

#include <string>
#include <string_view>
#include <vector>

namespace vintok::ranking {

// Blanks (space, tab) off both ends.
std::string_view TrimBlanks(std::string_view text);

// The lines of a text, without their ends: CR LF, LF and a lone CR each end
// a line (files from Notepad, from Unix editors and from old Macs alike).
std::vector<std::string_view> SplitLines(std::string_view text);

// Whether the texts are equal but for the case of the letters A to Z: keys,
// header names and hex numbers that people type either way.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vintok::ranking
