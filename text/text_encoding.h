#pragma once

#include <string>
#include <string_view>

namespace vintok::text {

// How a text file's bytes encode its characters, told by the byte-order mark
// at its start: Windows editors save UTF-8 with EF BB BF and "Unicode" as
// UTF-16 little-endian with FF FE. A file without a mark is plain 8-bit text
// of code page 1252.
enum class TextEncoding { Plain, Utf8, Utf16Le, Utf16Be };

// The byte-order mark that Windows editors put before UTF-8 text.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

TextEncoding DetectTextEncoding(std::string_view bytes);

// The text of a file with a byte-order mark as UTF-16, without the mark.
// Broken UTF-8 becomes U+FFFD, one for each run of bytes that Windows takes
// as one broken character; a last odd byte of UTF-16 is dropped.
std::u16string DecodeMarkedText(std::string_view bytes, TextEncoding encoding);

// The bytes of `text` in `encoding` (not Plain), mark first: the inverse of
// DecodeMarkedText.
std::string EncodeMarkedText(std::u16string_view text, TextEncoding encoding);

// For the files of the tools beside the reader, which keep their texts as
// UTF-8:
// True when `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no character cut off).
bool IsUtf8(std::string_view bytes);
// Code page 1252 bytes as UTF-8.
std::string Utf8FromCodePage1252(std::string_view bytes);
// The text of a file that is UTF-8 (a byte-order mark is dropped) or, when it
// is not, code page 1252, as UTF-8.
std::string TextAsUtf8(std::string_view bytes);

}  // namespace vintok::text
