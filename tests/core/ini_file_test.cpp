#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "disk/disk_file_system.h"
#include "forwarding_file_system.h"
#include "memory_file_system.h"
#include "test_files.h"

namespace vintok::config {
namespace {

using vintok::testing::Exists;
using vintok::testing::IniFixture;
using vintok::testing::ReadBytes;
using vintok::testing::TempDir;
using vintok::testing::WriteBytes;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(ParseIniInteger, DecimalAndBothHexForms) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"16", 16},
      {"-3", -3},
      {"+7", 7},
      {"  42  ", 42},
      {"0x10", 16},
      {"0X10", 16},
      {"0x0000000010", 16},
      {"$10", 16},
      {"$ff", 255},
      {"$FFFFFFFF", -1},
      {"0x80000000", kMin},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      // Not integers of the accepted forms: the key's default applies.
      {"", std::nullopt},
      {"0x", std::nullopt},  // two characters: not hexadecimal, and not decimal
      {"0X", std::nullopt},
      {"$", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"1e3", std::nullopt},
      {"x10", std::nullopt},
      {"-$10", std::nullopt},
      {"-0x10", std::nullopt},
      {"0xg", std::nullopt},
      {"00x10", std::nullopt},
      {"-", std::nullopt},
      {"--1", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"0x1FFFFFFFF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIniInteger(c.text), c.value) << '"' << c.text << '"';
}

class IniFileTest : public ::testing::Test {
 protected:
  IniFile FromFixture(const std::string& name) {
    WriteBytes(dir_.File("test.ini"), IniFixture(name));
    return IniFile(dir_.File("test.ini"), disk_);
  }
  IniFile FromBytes(const std::string& bytes) {
    WriteBytes(dir_.File("test.ini"), bytes);
    return IniFile(dir_.File("test.ini"), disk_);
  }

  TempDir dir_;
  disk::DiskFileSystem disk_;
};

TEST_F(IniFileTest, ReadsTheWayTheWindowsFunctionsDo) {
  const IniFile ini = FromFixture("reading_rules.ini");
  // Names in any case, blanks around names and values dropped.
  EXPECT_EQ(ini.ReadString("EVENT", "NAME", "?"), "Spring Cup");
  EXPECT_EQ(ini.ReadString("event", "name", "?"), "Spring Cup");
  // The first of two equal keys counts, whatever the line ends.
  EXPECT_EQ(ini.ReadString("Event", "Files", "?"), "first");
  // A key before any section belongs to none of them.
  EXPECT_EQ(ini.ReadString("Event", "Orphan", "none"), "none");
  EXPECT_EQ(ini.ReadString("", "Orphan", "none"), "none");
  // Only the first section of a name counts.
  EXPECT_EQ(ini.ReadInteger("Event", "Day", -1), -1);
  // A line without "=" is no key.
  EXPECT_EQ(ini.ReadString("Event", "no equals sign here", "none"), "none");
  // A key that is there with an empty value: empty text, the default integer.
  EXPECT_EQ(ini.ReadString("Event", "Empty", "dflt"), "");
  EXPECT_EQ(ini.ReadString("Event", "Blanks", "dflt"), "");
  EXPECT_EQ(ini.ReadInteger("Event", "Empty", 5), 5);
  // The value runs from the first "=" on, inner blanks kept.
  EXPECT_EQ(ini.ReadString("Prefix", "Start", "?"), "S=1");
  EXPECT_EQ(ini.ReadString("Prefix", "Fox", "?"), "F ox");
  // A section header may carry text after its bracket; the last line has no
  // line end.
  EXPECT_EQ(ini.ReadInteger("Control", "Start", -1), 5);
  EXPECT_EQ(ini.ReadString("Control", "Finish", "absent"), "absent");
  EXPECT_EQ(ini.ReadString("Missing", "Start", "absent"), "absent");
}

TEST_F(IniFileTest, MissingFileReadsAsEmpty) {
  const IniFile ini(dir_.File("nothing.ini"), disk_);
  EXPECT_EQ(ini.ReadString("Event", "Files", "ibutton"), "ibutton");
  EXPECT_EQ(ini.ReadInteger("Event", "Day", 1), 1);
  EXPECT_FALSE(Exists(dir_.File("nothing.ini")));
}

TEST_F(IniFileTest, NulBytesEndNamesAndValuesAsInACString) {
  using namespace std::string_literals;
  const IniFile ini = FromBytes(
      "[Event]\r\nFiles=ab\0cd\r\nDay=\0\r\nMonth=1\0 2\r\nNa\0me=x\r\nYear\0junk=2024\r\n"
      "Name=ab \0cd\r\nOpenHour=\"9\"\0x\r\nCloseHour=\"9\0\"\r\n"
      "[Pre\0fix]\r\nStart=Q\r\n[Prefix]\r\nFox=G\r\n[Control\0junk]\r\nStart=4\r\n"s);
  EXPECT_EQ(ini.ReadString("Event", "Files", "?"), "ab");
  EXPECT_EQ(ini.ReadInteger("Event", "Day", 9), 9);
  EXPECT_EQ(ini.ReadInteger("Event", "Month", 9), 1);
  EXPECT_EQ(ini.ReadInteger("Event", "Year", 9), 2024);      // the name is "Year" up to the NUL
  EXPECT_EQ(ini.ReadString("Event", "Name", "?"), "ab ");    // cut, not trimmed again
  EXPECT_EQ(ini.ReadString("Event", "OpenHour", "?"), "9");  // quotes seen up to the NUL
  EXPECT_EQ(ini.ReadString("Event", "CloseHour", "?"), "\"9");
  EXPECT_EQ(ini.ReadString("Prefix", "Start", "none"), "none");
  EXPECT_EQ(ini.ReadString("Prefix", "Fox", "?"), "G");
  EXPECT_EQ(ini.ReadInteger("Control", "Start", -1), 4);
}

TEST_F(IniFileTest, QuotesAndEndOfFileMarksAsTheWindowsFunctionsReadThem) {
  struct Case {
    std::string line;  // of section [E]
    std::string text;  // ReadString of key K
    int32_t integer;   // ReadInteger of key K, default -1
  } cases[] = {
      {"K=\"race\"", "race", -1},
      {"K=\"19\"", "19", 19},
      {"K = \"101\"  ", "101", 101},
      {"K='2'", "2", 2},
      {"K=\t\" 7 \"\t", " 7 ", 7},
      {"K='S '", "S ", -1},
      {"K=\"\"", "", -1},
      {"K=''", "", -1},
      // Unmatched or inner quotes stay; only one pair goes.
      {"K=\"", "\"", -1},
      {"K=\"mixed'", "\"mixed'", -1},
      {"K=\"unclosed", "\"unclosed", -1},
      {"K=in\"side\"", "in\"side\"", -1},
      {"K=\"a\"b\"", "a\"b", -1},
      {"K=\"\"19\"\"", "\"19\"", -1},
      {"K=\"x\" ; note", "\"x\" ; note", -1},
      // ^Z counts as a blank where blanks are trimmed.
      {"K=res\x1A", "res", -1},
      {"K=5\x1A\x1A", "5", 5},
      {"\x1AK\x1A=\x1A 5", "5", 5},
      {"K=\"5\x1A\"", "5\x1A", 5},
      {"K=a\x1A"
       "b",
       "a\x1A"
       "b",
       -1},
      // No other blanks: a no-break space (0xA0) is text.
      {"K=\xA0"
       "5",
       "\xA0"
       "5",
       -1},
  };
  for (const Case& c : cases) {
    const IniFile ini = FromBytes("[E]\r\n" + c.line + "\r\n");
    EXPECT_EQ(ini.ReadString("E", "K", "(absent)"), c.text) << c.line;
    EXPECT_EQ(ini.ReadInteger("E", "K", -1), c.integer) << c.line;
  }
}

TEST_F(IniFileTest, CrLfLfAndALoneCrEachEndALine) {
  const std::string files[] = {
      "[Event]\rFiles=res\rDay=5\r[Control]\rStart=1\r",            // old Mac editors
      "[Event]\r\nFiles=res\rDay=5\r\n[Control]\nStart=1",          // a stray CR
      "[Event]\n\rFiles=res\r\r\nDay=5\n\n[Control]\r\n\rStart=1",  // mixed
  };
  for (const std::string& bytes : files) {
    const IniFile ini = FromBytes(bytes);
    EXPECT_EQ(ini.ReadString("Event", "Files", "?"), "res") << bytes;
    EXPECT_EQ(ini.ReadInteger("Event", "Day", -1), 5) << bytes;
    EXPECT_EQ(ini.ReadInteger("Control", "Start", -1), 1) << bytes;
  }
}

TEST_F(IniFileTest, ALineWithoutEqualsSignHidesALaterKeyOfItsName) {
  IniFile ini = FromBytes("[Event]\r\nDay\r\nDay=5\r\nMonth=6\r\n");
  EXPECT_EQ(ini.ReadInteger("Event", "Day", 1), 1);
  EXPECT_EQ(ini.ReadString("Event", "Day", "absent"), "absent");
  // A write gives that line its value, so that it reads back.
  ini.WriteInteger("Event", "Day", 7);
  EXPECT_EQ(ReadBytes(ini.Path()), "[Event]\r\nDay=7\r\nDay=5\r\nMonth=6\r\n");
  EXPECT_EQ(ini.ReadInteger("Event", "Day", 1), 7);
}

TEST_F(IniFileTest, FilesWithAByteOrderMarkReadInTheProgramsCodePage) {
  using namespace std::string_literals;
  // [Event] Files="Caf\u00e9 \u0141\u00f3d\u017a" \uff21\uff1d1 Day=\U0001F600 Name=\u20ac
  const std::u16string text =
      u"[Event]\r\nFiles=\"Caf\u00e9 \u0141\u00f3d\u017a\"\r\n\uff21\uff1d1\rA=2\r\n"
      u"Day=\U0001F600\r\nName=\u20ac\u2260\r\nMonth=\"\u0031\u0032\"\r\n";
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (char16_t unit : text) {
    utf16le += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    utf16be += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
  }
  const std::string utf8 =
      "\xEF\xBB\xBF[Event]\r\nFiles=\"Caf\xC3\xA9 \xC5\x81\xC3\xB3"
      "d\xC5\xBA\"\r\n"
      "\xEF\xBC\xA1\xEF\xBC\x9D"
      "1\rA=2\r\nDay=\xF0\x9F\x98\x80\r\nName=\xE2\x82\xAC\xE2\x89\xA0\r\n"
      "Month=\"12\"\r\n"s;
  for (const std::string& bytes : {utf8, utf16le, utf16be}) {
    const IniFile ini = FromBytes(bytes);
    // One 8-bit character for "\u00e9"; best-fit letters for those 1252 lacks.
    EXPECT_EQ(ini.ReadString("Event", "Files", "?"),
              "Caf\xE9 L\xF3"
              "dz");
    // A full-width "=" is no separator, but reads as "=" in a name's text.
    EXPECT_EQ(ini.ReadString("Event", "A", "?"), "2");
    EXPECT_EQ(ini.ReadString("Event", "Day", "?"), "??");  // one per UTF-16 half
    EXPECT_EQ(ini.ReadString("Event", "Name", "?"), "\x80?");
    EXPECT_EQ(ini.ReadInteger("Event", "Month", -1), 12);
  }
}

TEST_F(IniFileTest, AWriteKeepsTheEncodingOfAMarkedFile) {
  const std::string utf16 =
      std::string("\xFF\xFE[\0E\0]\0\r\0\n\0K\0=\0\xE9\0\x41\x01\r\0\n\0", 24);
  IniFile ini = FromBytes(utf16);
  ini.WriteString("E", "L", "\x80");
  EXPECT_EQ(ReadBytes(ini.Path()), utf16 + std::string("L\0=\0\xAC\x20\r\0\n\0", 10));
  EXPECT_EQ(ini.ReadString("E", "K", "?"), "\xE9L");  // U+0141 by its best fit

  IniFile utf8 = FromBytes("\xEF\xBB\xBF[E]\nK=\xC5\x81\n");
  utf8.WriteString("E", "K", "\xE9");
  EXPECT_EQ(ReadBytes(utf8.Path()), "\xEF\xBB\xBF[E]\r\nK=\xC3\xA9\r\n");
}

TEST_F(IniFileTest, HugeLinesAndFilesWithoutLineEndsAreHarmless) {
  const std::string longLine(8 * 1024 * 1024, 'A');
  {
    const IniFile ini = FromBytes(longLine);  // no line end at all
    EXPECT_EQ(ini.ReadString("Event", "Files", "dflt"), "dflt");
  }
  {
    const IniFile ini = FromBytes("[Event]\nName=" + longLine + "\nDay=3");
    EXPECT_EQ(ini.ReadString("Event", "Name", "").size(), longLine.size());
    EXPECT_EQ(ini.ReadInteger("Event", "Day", 1), 3);
  }
  {
    // Brackets, equals signs and line ends by the million.
    IniFile ini = FromBytes(std::string(1 << 20, '[') + std::string(1 << 20, '=') +
                            std::string(1 << 20, '\n') + std::string(1 << 20, ']'));
    EXPECT_EQ(ini.ReadInteger("Event", "Day", 1), 1);
    ini.WriteInteger("Event", "Day", 4);
    EXPECT_EQ(ini.ReadInteger("Event", "Day", 1), 4);
  }
}

TEST_F(IniFileTest, WritesCreateTheFileWithCrLf) {
  IniFile ini(dir_.File("new.ini"), disk_);
  ini.WriteString("Event", "Name", "ARDF");
  EXPECT_EQ(ReadBytes(ini.Path()), "[Event]\r\nName=ARDF\r\n");
  ini.WriteInteger("Control", "Start", -7);
  EXPECT_EQ(ReadBytes(ini.Path()), "[Event]\r\nName=ARDF\r\n\r\n[Control]\r\nStart=-7\r\n");
}

TEST_F(IniFileTest, WritesPlaceKeysInTheirSection) {
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"new key at the end of its section, before the blank line", "[A]\nx=1\n\n[B]\ny=2\n", "a",
       "z", "3", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"existing key replaced in place, keeping its spelling",
       "[A]\r\nKey = old \r\nKEY=second\r\n", "a", "key", "new",
       "[A]\r\nKey=new\r\nKEY=second\r\n"},
      {"new section after a last line without line end", "[A]\nx=1", "B", "y", "2",
       "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
      {"new section after a blank last line", "[A]\r\nx=1\r\n\r\n", "B", "y", "2",
       "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
      {"a key before any section is not the section's", "x=1\n[A]\n", "A", "x", "2",
       "x=1\r\n[A]\r\nx=2\r\n"},
      {"the first of two sections of a name", "[A]\nx=1\n[B]\n[a]\ny=2\n", "A", "y", "3",
       "[A]\r\nx=1\r\ny=3\r\n[B]\r\n[a]\r\ny=2\r\n"},
      {"other lines kept", "; note\r\n[A]\r\ntext without equals\r\n", "A", "x", "1",
       "; note\r\n[A]\r\ntext without equals\r\nx=1\r\n"},
  };
  for (const Case& c : cases) {
    IniFile ini = FromBytes(c.before);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadBytes(ini.Path()), c.after) << c.name;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "?"), c.value) << c.name;
  }
}

TEST_F(IniFileTest, AFailingWriteNamesTheFile) {
  // Made unwritable in ways that hold even for root: the path is a
  // directory, or a directory on the path is a file.
  std::filesystem::create_directory(dir_.File("dir.ini"));
  WriteBytes(dir_.File("plain"), "x");
  const std::string paths[] = {dir_.File("dir.ini"), dir_.File("plain") + "/sub.ini"};
  for (const std::string& path : paths) {
    IniFile ini(path, disk_);
    try {
      ini.WriteString("Event", "Name", "ARDF");
      ADD_FAILURE() << "no error for " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
  }
  EXPECT_EQ(ReadBytes(dir_.File("plain")), "x");
}

// Files in memory whose writes can fail and whose file can be unreadable.
class FakeStore : public testing::ForwardingFileSystem {
 public:
  explicit FakeStore(testing::MemoryFileSystem& memory) : ForwardingFileSystem(memory) {}

  std::unique_ptr<disk::File> Open(const std::string& path, disk::OpenMode mode,
                                   std::error_code& error) override {
    if (mode == disk::OpenMode::Replace) ++saves;
    if ((mode == disk::OpenMode::Replace && failSave) ||
        (mode == disk::OpenMode::Read && unreadable)) {
      error = std::make_error_code(std::errc::permission_denied);
      return nullptr;
    }
    return ForwardingFileSystem::Open(path, mode, error);
  }

  int saves = 0;
  bool failSave = false;
  bool unreadable = false;
};

TEST(IniFileStore, RefusedSaveThrowsAndAnUnreadableFileIsNeverOverwritten) {
  testing::MemoryFileSystem memory;
  FakeStore store(memory);
  store.failSave = true;
  IniFile ini("C:\\event\\vintok.ini", store);
  EXPECT_THROW(
      {
        try {
          ini.WriteInteger("Event", "Day", 1);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Unable to write to C:\\event\\vintok.ini");
          throw;
        }
      },
      std::runtime_error);

  store.failSave = false;
  store.unreadable = true;
  memory.files[ini.Path()] = "[Event]\r\nDay=5\r\n";
  store.saves = 0;
  EXPECT_THROW(ini.WriteInteger("Event", "Day", 1), std::runtime_error);
  EXPECT_EQ(store.saves, 0);
  EXPECT_EQ(memory.files[ini.Path()], "[Event]\r\nDay=5\r\n");
  // Unreadable for a read is simply empty.
  EXPECT_EQ(ini.ReadInteger("Event", "Day", 1), 1);
}

}  // namespace
}  // namespace vintok::config
