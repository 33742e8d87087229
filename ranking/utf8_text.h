#pragma once

// UTF-8 helpers for the texts of start lists and class rules.

#include <string>
#include <string_view>
#include <vector>

namespace vintok::ranking {

// True when `bytes` are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view bytes);

// Windows-1252 bytes as UTF-8.
std::string Utf8FromCodePage1252(std::string_view bytes);

// The text of a file that is UTF-8 (a byte-order mark is dropped) or, when it
// is not, Windows-1252, as UTF-8.
std::string TextAsUtf8(std::string_view bytes);

// Blanks (space, tab) off both ends.
std::string_view TrimBlanks(std::string_view text);

// The lines of a text, without their ends: CR LF, LF and a lone CR each end
// a line (files from Notepad, from Unix editors and from old Macs alike).
std::vector<std::string_view> SplitLines(std::string_view text);

// Whether the texts are equal but for the case of the letters A to Z: keys,
// header names and hex numbers that people type either way.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vintok::ranking
