#include "text/text_encoding.h"

#include <cstdint>

#include "text/code_page_1252.h"

namespace vintok::text {
namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;
// What DecodeUtf8Character gives for a broken character: no character has
// this value.
constexpr char32_t kBroken = 0xFFFFFFFF;

uint8_t Byte(std::string_view bytes, size_t pos) { return static_cast<uint8_t>(bytes[pos]); }

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Reads the UTF-8 character whose lead byte (0x80 or above) is at `pos` and
// moves `pos` past it. A broken character gives kBroken; `pos` then stops
// where Windows stops: after the bytes that still fitted the character, so
// that "E2 82 41" is one broken character and an "A", and a surrogate
// ("ED A0 80") is broken after its second byte.
char32_t DecodeUtf8Character(std::string_view bytes, size_t& pos) {
  const uint8_t lead = Byte(bytes, pos++);
  const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 1;
  if (length == 1) return kBroken;
  if (bytes.size() - pos < static_cast<size_t>(length - 1)) {
    // Cut off by the end of the file: the rest is one broken character.
    pos = bytes.size();
    return kBroken;
  }
  char32_t value = lead & (0x7F >> length);
  for (int taken = 1; taken < length; ++taken) {
    if (!IsContinuation(Byte(bytes, pos))) return kBroken;
    const char32_t next = value << 6 | (Byte(bytes, pos) & 0x3F);
    const int left = length - taken - 1;  // continuation bytes still to come
    if (length == 4 && left == 1 && next >= (0x110000 >> 6)) return kBroken;  // above U+10FFFF
    value = next;
    ++pos;
    if (length == 4 && left == 2 && value < 0x10) return kBroken;  // overlong
    if (length == 3 && left == 1 && value < 0x20) return kBroken;  // overlong
    if (length == 3 && left == 1 && value >= (0xD800 >> 6) && value <= (0xDFFF >> 6))
      return kBroken;  // a surrogate, which UTF-8 may not carry
  }
  return value;
}

void AppendUtf16(std::u16string& out, char32_t character) {
  if (character < 0x10000) {
    out += static_cast<char16_t>(character);
  } else {
    character -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (character >> 10));
    out += static_cast<char16_t>(0xDC00 | (character & 0x3FF));
  }
}

std::u16string DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    if (Byte(bytes, pos) < 0x80)
      out += static_cast<char16_t>(Byte(bytes, pos++));
    else {
      const char32_t character = DecodeUtf8Character(bytes, pos);
      AppendUtf16(out, character == kBroken ? kReplacement : character);
    }
  }
  return out;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t pos = 0; pos + 1 < bytes.size(); pos += 2) {
    const uint8_t first = Byte(bytes, pos);
    const uint8_t second = Byte(bytes, pos + 1);
    out += static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | character >> 6);
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | character >> 12);
    out += static_cast<char>(0x80 | (character >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | character >> 18);
    out += static_cast<char>(0x80 | (character >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (character >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char16_t unit = text[pos];
    if (IsHighSurrogate(unit) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10 | (text[pos + 1] - 0xDC00)));
      ++pos;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacement);  // half a character has no UTF-8 form
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string EncodeUtf16(std::u16string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    if (Byte(bytes, pos) < 0x80)
      ++pos;
    else if (DecodeUtf8Character(bytes, pos) == kBroken)
      return false;
  }
  return true;
}

std::string Utf8FromCodePage1252(std::string_view bytes) {
  return EncodeUtf8(FromCodePage1252(bytes));
}

std::string TextAsUtf8(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  return IsUtf8(bytes) ? std::string(bytes) : Utf8FromCodePage1252(bytes);
}

TextEncoding DetectTextEncoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return TextEncoding::Utf8;
  if (bytes.starts_with(kUtf16LeMark)) return TextEncoding::Utf16Le;
  if (bytes.starts_with(kUtf16BeMark)) return TextEncoding::Utf16Be;
  return TextEncoding::Plain;
}

std::u16string DecodeMarkedText(std::string_view bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return DecodeUtf8(bytes.substr(kUtf8Mark.size()));
    case TextEncoding::Utf16Le:
      return DecodeUtf16(bytes.substr(kUtf16LeMark.size()), false);
    case TextEncoding::Utf16Be:
      return DecodeUtf16(bytes.substr(kUtf16BeMark.size()), true);
    case TextEncoding::Plain:
      break;
  }
  return {};
}

std::string EncodeMarkedText(std::u16string_view text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return std::string(kUtf8Mark) + EncodeUtf8(text);
    case TextEncoding::Utf16Le:
      return std::string(kUtf16LeMark) + EncodeUtf16(text, false);
    case TextEncoding::Utf16Be:
      return std::string(kUtf16BeMark) + EncodeUtf16(text, true);
    case TextEncoding::Plain:
      break;
  }
  return {};
}

}  // namespace vintok::text
