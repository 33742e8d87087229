#include "text/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "text/code_page_1252.h"

namespace vintok::text {
namespace {

TEST(TextEncoding, TheMarkTellsTheEncoding) {
  EXPECT_EQ(DetectTextEncoding("[Event]"), TextEncoding::Plain);
  EXPECT_EQ(DetectTextEncoding(""), TextEncoding::Plain);
  EXPECT_EQ(DetectTextEncoding("\xEF\xBB"), TextEncoding::Plain);  // half a mark
  EXPECT_EQ(DetectTextEncoding("\xEF\xBB\xBF"), TextEncoding::Utf8);
  EXPECT_EQ(DetectTextEncoding("\xFF\xFE"), TextEncoding::Utf16Le);
  EXPECT_EQ(DetectTextEncoding("\xFE\xFF"), TextEncoding::Utf16Be);
}

// Broken UTF-8 gives one U+FFFD for each run of bytes Windows takes as one
// broken character (the same counts as Wine's conversion).
TEST(TextEncoding, BrokenUtf8GivesOneReplacementPerBrokenCharacter) {
  struct Case {
    const char* bytes;  // after the mark
    std::u16string text;
  } cases[] = {
      {"a\x80"
       "b",
       u"a\uFFFDb"},  // a lone continuation byte
      {"\xC3"
       "c",
       u"\uFFFDc"},  // lead byte without its continuation
      {"\xE2\x82"
       "d",
       u"\uFFFDd"},  // two of three bytes: one broken character
      {"\xF0\x9F\x98"
       "e",
       u"\uFFFDe"},  // three of four
      {"\xED\xA0\x80"
       "f",
       u"\uFFFD\uFFFDf"},  // a surrogate: broken after two bytes
      {"\xC0\xAF"
       "g",
       u"\uFFFD\uFFFDg"},  // C0 never starts a character
      {"\xE0\x80\x80"
       "h",
       u"\uFFFD\uFFFDh"},  // overlong
      {"\xF4\x90\x80\x80"
       "i",
       u"\uFFFD\uFFFD\uFFFDi"},  // above U+10FFFF
      {"\xF5"
       "k\xFF",
       u"\uFFFDk\uFFFD"},
      {"x\xE2\x82", u"x\uFFFD"},  // cut off by the end of the file
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeMarkedText(std::string("\xEF\xBB\xBF") + c.bytes, TextEncoding::Utf8), c.text)
        << c.bytes;
}

TEST(TextEncoding, Utf16DropsALastOddByteAndRoundTrips) {
  EXPECT_EQ(DecodeMarkedText(std::string("\xFF\xFE"
                                         "A\0B",
                                         5),
                             TextEncoding::Utf16Le),
            u"A");
  EXPECT_EQ(DecodeMarkedText("\xFE\xFF\x01\x41", TextEncoding::Utf16Be), u"\u0141");
  const std::u16string text = u"Caf\u00E9 \U0001F600\r\n";
  for (TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
    const std::string bytes = EncodeMarkedText(text, encoding);
    EXPECT_EQ(DetectTextEncoding(bytes), encoding);
    EXPECT_EQ(DecodeMarkedText(bytes, encoding), text);
  }
}

// The tools' files: UTF-8 as it stands (without its mark), anything that is
// not well-formed UTF-8 taken as code page 1252.
TEST(TextEncoding, ToolFilesAreUtf8OrElseCodePage1252) {
  const struct {
    const char* bytes;
    bool utf8;
    const char* text;
  } cases[] = {
      {"", true, ""},
      {"Jan Cedar", true, "Jan Cedar"},
      {"\xEF\xBB\xBFJos\xC3\xA9", true, "Jos\xC3\xA9"},         // the mark dropped
      {"Jos\xE9", false, "Jos\xC3\xA9"},                        // 1252 e acute
      {"\x80 \x9F", false, "\xE2\x82\xAC \xC5\xB8"},            // euro sign, Y diaeresis
      {"\xF0\x9F\xA6\x8A", true, "\xF0\x9F\xA6\x8A"},           // outside the 16-bit range
      {"\xC0\xAF", false, "\xC3\x80\xC2\xAF"},                  // overlong "/"
      {"\xE0\x80\xAF", false, "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},  // overlong, 3 bytes
      {"\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},  // above U+10FFFF
      {"ab\xC3", false, "ab\xC3\x83"},  // cut off at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
    EXPECT_EQ(TextAsUtf8(c.bytes), c.text);
  }
}

TEST(CodePage1252, ExactCharactersBestFitAndTheRest) {
  EXPECT_EQ(ToCodePage1252(u"Caf\u00E9 \u20AC\u2019\u0178"), "Caf\xE9 \x80\x92\x9F");
  // Best fit, as Windows converts: base letters, full-width forms, wide spaces.
  EXPECT_EQ(ToCodePage1252(u"\u0141\u00F3d\u017A \uFF1D\u3000\u221E"),
            "L\xF3"
            "dz = 8");
  // No stand-in: "?", once per UTF-16 unit.
  EXPECT_EQ(ToCodePage1252(u"\u0416\u2260\U0001F600\u0080"), "?????");
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_EQ(ToCodePage1252(FromCodePage1252(c)), c) << byte;
  }
}

}  // namespace
}  // namespace vintok::text
