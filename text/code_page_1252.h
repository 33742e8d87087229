#pragma once

#include <string>
#include <string_view>

namespace vintok::text {

// Windows code page 1252, the program's 8-bit character set, against UTF-16.

// A UTF-16 unit as Windows converts it to 1252: the character itself when the
// code page has it, else its best-fit stand-in (A for U+0100), else "?". A
// surrogate, half of a character outside the 16-bit range, becomes "?" each.
char ToCodePage1252(char16_t unit);
std::string ToCodePage1252(std::u16string_view text);

// A byte of 1252 as its UTF-16 unit; every byte has one.
char16_t FromCodePage1252(char byte);
std::u16string FromCodePage1252(std::string_view text);

}  // namespace vintok::text
