#pragma once

#include <string>
#include <string_view>

namespace vintok::text {

// How a text file's bytes encode its characters, told by the byte-order mark
// at its start: Windows editors save UTF-8 with EF BB BF and "Unicode" as
// UTF-16 little-endian with FF FE. A file without a mark is plain 8-bit text
// of code page 1252.
enum class TextEncoding { Plain, Utf8, Utf16Le, Utf16Be };

TextEncoding DetectTextEncoding(std::string_view bytes);

// The text of a file with a byte-order mark as UTF-16, without the mark.
// Broken UTF-8 becomes U+FFFD, one for each run of bytes that Windows takes
// as one broken character; a last odd byte of UTF-16 is dropped.
std::u16string DecodeMarkedText(std::string_view bytes, TextEncoding encoding);

// The bytes of `text` in `encoding` (not Plain), mark first: the inverse of
// DecodeMarkedText.
std::string EncodeMarkedText(std::u16string_view text, TextEncoding encoding);

}  // namespace vintok::text
