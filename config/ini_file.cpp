#include "config/ini_file.h"

#include <stdexcept>
#include <utility>

#include "base/hex_digit.h"
#include "base/wrap32.h"
#include "text/code_page_1252.h"
#include "text/text_encoding.h"

namespace vintok::config {
namespace {

// The reading works alike on the bytes of a plain file (char, code page 1252)
// and on the UTF-16 text of a file with a byte-order mark (char16_t): every
// character it looks for is ASCII.
template <typename Char>
using Text = std::basic_string_view<Char>;

template <typename Char>
bool IsBlank(Char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == ' ';
}

template <typename Char>
Text<Char> Trim(Text<Char> text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The text up to its first NUL, as a C string would hold it.
template <typename Char>
Text<Char> UpToNul(Text<Char> text) {
  return text.substr(0, text.find(Char(0)));
}

template <typename Char>
Char LowerAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
bool EqualNoCase(Text<Char> a, Text<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Names compare as the C strings the Windows functions hold.
template <typename Char>
bool SameName(Text<Char> stored, Text<Char> wanted) {
  return EqualNoCase(UpToNul(stored), UpToNul(wanted));
}

// A value in one matching pair of outer quotes, double or single, reads
// without them.
template <typename Char>
Text<Char> WithoutOuterQuotes(Text<Char> value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Walks the lines of a text; a line is given without its line end. CR LF, LF
// and a lone CR each end one line.
template <typename Char>
class LineReader {
 public:
  explicit LineReader(Text<Char> text) : rest_(text) {}

  bool Next(Text<Char>& line) {
    if (rest_.empty()) return false;
    size_t end = 0;
    while (end < rest_.size() && rest_[end] != '\r' && rest_[end] != '\n') ++end;
    line = rest_.substr(0, end);
    if (end < rest_.size() && rest_[end] == '\r') {
      ++end;
      if (end < rest_.size() && rest_[end] == '\n') ++end;
    } else if (end < rest_.size()) {
      ++end;
    }
    rest_.remove_prefix(end);
    return true;
  }

 private:
  Text<Char> rest_;
};

// A key line has "="; a bare line has text but none, and counts as a key
// without a value.
enum class LineKind { Other, Section, Key, Bare };

template <typename Char>
struct IniLine {
  LineKind kind = LineKind::Other;
  Text<Char> name;   // section or key name, trimmed
  Text<Char> value;  // key value, trimmed
};

template <typename Char>
IniLine<Char> Classify(Text<Char> line) {
  const Text<Char> text = Trim(line);
  if (text.empty()) return {};
  if (text.front() == '[') {
    const size_t close = text.rfind(']');
    if (close != Text<Char>::npos) return {LineKind::Section, Trim(text.substr(1, close - 1)), {}};
  }
  const size_t equals = text.find('=');
  if (equals == Text<Char>::npos) return {LineKind::Bare, text, {}};
  return {LineKind::Key, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

template <typename Char>
bool IsBlankLine(Text<Char> line) {
  return Trim(line).empty();
}

// The value of `key` in the first section named `section`, as the Windows
// functions give it; nothing when the key is absent or has no "=".
template <typename Char>
std::optional<Text<Char>> FindValue(Text<Char> text, Text<Char> section, Text<Char> key) {
  LineReader<Char> lines(text);
  Text<Char> line;
  bool inSection = false;
  while (lines.Next(line)) {
    const IniLine<Char> parsed = Classify(line);
    if (parsed.kind == LineKind::Section) {
      if (inSection) break;  // only the first section of that name counts
      inSection = SameName(parsed.name, section);
    } else if ((parsed.kind == LineKind::Key || parsed.kind == LineKind::Bare) && inSection &&
               SameName(parsed.name, key)) {
      if (parsed.kind == LineKind::Bare) return std::nullopt;
      return WithoutOuterQuotes(UpToNul(parsed.value));
    }
  }
  return std::nullopt;
}

// The text with `key` of `section` set to `value`, every line ending in
// CR LF: the key's line replaced, or a line added at the end of its section,
// or the section added at the end.
template <typename Char>
std::basic_string<Char> WithValue(Text<Char> text, Text<Char> section, Text<Char> key,
                                  Text<Char> value) {
  // First pass: where the section and the key are.
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t keyLine = kNone;        // line of the key to replace
  size_t lastInSection = kNone;  // last non-blank line of the section, header included
  Text<Char> storedKey;          // the key's name as the file spells it
  {
    LineReader<Char> lines(text);
    Text<Char> line;
    bool inSection = false;
    bool sectionDone = false;
    for (size_t index = 0; lines.Next(line) && !sectionDone; ++index) {
      const IniLine<Char> parsed = Classify(line);
      if (parsed.kind == LineKind::Section) {
        if (inSection) {
          sectionDone = true;
          continue;
        }
        inSection = SameName(parsed.name, section);
        if (inSection) lastInSection = index;
      } else if (inSection) {
        if (!IsBlankLine(line)) lastInSection = index;
        if ((parsed.kind == LineKind::Key || parsed.kind == LineKind::Bare) &&
            SameName(parsed.name, key)) {
          keyLine = index;
          storedKey = parsed.name;
          sectionDone = true;
        }
      }
    }
  }

  const std::basic_string<Char> lineEnd = {Char('\r'), Char('\n')};
  // A replaced key keeps the spelling it has in the file, as with the Windows
  // writer.
  std::basic_string<Char> keyLineText(keyLine == kNone ? key : storedKey);
  keyLineText += Char('=');
  keyLineText += value;
  std::basic_string<Char> out;
  out.reserve(text.size() + keyLineText.size() + section.size() + 8);
  LineReader<Char> lines(text);
  Text<Char> line;
  bool lastBlank = true;
  for (size_t index = 0; lines.Next(line); ++index) {
    out += index == keyLine ? Text<Char>(keyLineText) : line;
    out += lineEnd;
    lastBlank = IsBlankLine(line);
    if (index == lastInSection && keyLine == kNone) {
      out += keyLineText;
      out += lineEnd;
      lastBlank = false;
    }
  }
  if (lastInSection == kNone) {
    // A new section goes at the end, set off by a blank line as the Windows
    // writer does.
    if (!lastBlank) out += lineEnd;
    out += Char('[');
    out += section;
    out += Char(']');
    out += lineEnd;
    out += keyLineText;
    out += lineEnd;
  }
  return out;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view text) {
  text = Trim<char>(text);
  std::string_view hexDigits;
  bool hex = false;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    hexDigits = text.substr(2);
  } else if (!text.empty() && text[0] == '$') {
    hex = true;
    hexDigits = text.substr(1);
  }

  if (hex) {
    if (hexDigits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : hexDigits) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(digit);
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // Hexadecimal fills all 32 bits, like the register it is read into.
    return Wrap32(static_cast<int64_t>(value));
  }

  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(value);
}

IniFile::IniFile(std::string path, disk::FileSystem& files)
    : path_(std::move(path)), files_(files) {}

std::optional<std::string> IniFile::Load() const {
  std::string bytes;
  if (disk::ReadWholeFile(files_, path_, bytes)) return std::nullopt;
  return bytes;
}

bool IniFile::Exists() const {
  const disk::FileKind kind = files_.Kind(path_);
  return kind != disk::FileKind::Missing && kind != disk::FileKind::Folder;
}

std::string IniFile::Contents() const { return Load().value_or(std::string()); }

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const std::string bytes = Contents();
  const text::TextEncoding encoding = text::DetectTextEncoding(bytes);
  if (encoding == text::TextEncoding::Plain) {
    const std::optional<std::string_view> value = FindValue<char>(bytes, section, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  }
  const std::u16string text = text::DecodeMarkedText(bytes, encoding);
  const std::optional<std::u16string_view> value =
      FindValue<char16_t>(text, text::FromCodePage1252(section), text::FromCodePage1252(key));
  return value ? std::optional<std::string>(text::ToCodePage1252(*value)) : std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  if (std::optional<std::string> value = Find(section, key)) return std::move(*value);
  return std::string(fallback);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t fallback) const {
  const std::optional<std::string> text = Find(section, key);
  return text ? ParseIniInteger(*text).value_or(fallback) : fallback;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::optional<std::string> loaded = Load();
  // Never rewrite a file that is there but could not be read: its contents
  // would be lost.
  if (!loaded && Exists()) throw std::runtime_error("Unable to write to " + path_);
  const std::string bytes = loaded ? std::move(*loaded) : std::string();

  const text::TextEncoding encoding = text::DetectTextEncoding(bytes);
  std::string out;
  if (encoding == text::TextEncoding::Plain) {
    out = WithValue<char>(bytes, section, key, value);
  } else {
    out = text::EncodeMarkedText(
        WithValue<char16_t>(text::DecodeMarkedText(bytes, encoding),
                            text::FromCodePage1252(section), text::FromCodePage1252(key),
                            text::FromCodePage1252(value)),
        encoding);
  }
  if (disk::ReplaceWholeFile(files_, path_, out))
    throw std::runtime_error("Unable to write to " + path_);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace vintok::config
