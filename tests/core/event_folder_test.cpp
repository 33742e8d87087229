#include "config/event_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/disk_file_system.h"
#include "test_files.h"

namespace vintok::config {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

struct FolderCase {
  const char* name;
  StartPlace place;
  Edition edition;
  EventFolderKind kind;
  const char* path;
};

StartPlace Place(const char* programDir, bool writable, bool installed, bool fromMenu,
                 const char* workingDir = "/home/ana/event/", const char* homeDir = "/home/ana/") {
  return {programDir, writable, installed, fromMenu, workingDir, homeDir};
}

class ChooseEventFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ChooseEventFolderTest, FolderInUse) {
  const FolderCase& c = GetParam();
  const EventFolder folder = ChooseEventFolder(c.place, c.edition);
  EXPECT_EQ(folder.kind, c.kind);
  EXPECT_EQ(folder.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseEventFolderTest,
    ::testing::Values(
        // The unpacked zip or a build tree: beside the program, however it was started.
        FolderCase{"Portable", Place("/media/stick/vintok32/", true, false, false),
                   Edition::Current, EventFolderKind::Program, "/media/stick/vintok32/"},
        FolderCase{"PortableFromMenu", Place("/opt/vintok32/", true, false, true), Edition::Current,
                   EventFolderKind::Program, "/opt/vintok32/"},
        // Installed: never beside itself, even for root, who may write in /usr/bin.
        FolderCase{"InstalledFromTerminal", Place("/usr/bin/", true, true, false), Edition::Current,
                   EventFolderKind::Working, "/home/ana/event/"},
        FolderCase{"InstalledFromMenu", Place("/usr/bin/", true, true, true), Edition::Current,
                   EventFolderKind::Menu, "/home/ana/vintok/"},
        FolderCase{"EarlierFromMenu", Place("/usr/bin/", false, true, true), Edition::Earlier,
                   EventFolderKind::Menu, "/home/ana/vintok-earlier/"},
        // A folder the user may not write in counts as installed.
        FolderCase{"ReadOnlyFromTerminal", Place("/srv/vintok32/", false, false, false),
                   Edition::Earlier, EventFolderKind::Working, "/home/ana/event/"},
        FolderCase{"ReadOnlyFromMenu", Place("/srv/vintok32/", false, false, true),
                   Edition::Current, EventFolderKind::Menu, "/home/ana/vintok/"},
        // What cannot be told is left out.
        FolderCase{"MenuWithoutHome", Place("/usr/bin/", false, true, true, "/", ""),
                   Edition::Current, EventFolderKind::Working, "/"},
        FolderCase{"TerminalWithoutWorkingFolder", Place("/usr/bin/", false, true, false, ""),
                   Edition::Current, EventFolderKind::Menu, "/home/ana/vintok/"},
        FolderCase{"NothingKnown", Place("/usr/bin/", false, true, true, "", ""), Edition::Current,
                   EventFolderKind::Program, "/usr/bin/"},
        // Windows keeps its own separator.
        FolderCase{
            "WindowsSeparator",
            Place("C:\\Program Files\\vintok32\\", false, false, true, "", "C:\\Users\\ana\\"),
            Edition::Current, EventFolderKind::Menu, "C:\\Users\\ana\\vintok\\"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(EventFolderTest, TitleNamesTheFolderOnlyWhenItIsNotTheProgramsOwn) {
  EXPECT_EQ(TitleWithFolder("KESTRIX", {EventFolderKind::Program, "/opt/vintok32/"}), "KESTRIX");
  EXPECT_EQ(TitleWithFolder("KESTRIX", {EventFolderKind::Menu, "/home/ana/vintok/"}),
            "KESTRIX - /home/ana/vintok");
  EXPECT_EQ(TitleWithFolder("KESTRIX", {EventFolderKind::Working, "/"}), "KESTRIX - /");
}

TEST(EventFolderTest, SampleEventFileLiesInTheInstallationsShareFolder) {
  EXPECT_EQ(SampleEventFile("/usr/bin/"), "/usr/bin/../share/vintok32/vintok.ini");
  EXPECT_EQ(SampleEventFile("C:\\vintok32\\"), "C:\\vintok32\\..\\share\\vintok32\\vintok.ini");
}

class PrepareEventFolderTest : public ::testing::Test {
 protected:
  PrepareEventFolderTest() { WriteBytes(sample_, "[Event]\r\nName=Sample\r\n"); }

  TempDir dir_;
  std::string sample_ = dir_.File("sample.ini");
  disk::DiskFileSystem disk_;
};

TEST_F(PrepareEventFolderTest, FirstStartFromMenuMakesTheFolderWithTheSample) {
  const EventFolder menu{EventFolderKind::Menu, dir_.Dir() + "vintok/"};
  EXPECT_FALSE(PrepareEventFolder(disk_, menu, sample_));
  EXPECT_EQ(ReadBytes(dir_.File("vintok/vintok.ini")), "[Event]\r\nName=Sample\r\n");
  // Later starts leave the folder as the operator made it.
  WriteBytes(dir_.File("vintok/vintok.ini"), "[Event]\r\nName=Mine\r\n");
  EXPECT_FALSE(PrepareEventFolder(disk_, menu, sample_));
  EXPECT_EQ(ReadBytes(dir_.File("vintok/vintok.ini")), "[Event]\r\nName=Mine\r\n");
}

TEST_F(PrepareEventFolderTest, ExistingMenuFolderGetsNoSample) {
  std::filesystem::create_directory(dir_.File("vintok"));
  EXPECT_FALSE(PrepareEventFolder(disk_, {EventFolderKind::Menu, dir_.Dir() + "vintok/"}, sample_));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("vintok/vintok.ini")));
}

TEST_F(PrepareEventFolderTest, OtherFoldersAreNeverMadeNorFilled) {
  for (EventFolderKind kind : {EventFolderKind::Program, EventFolderKind::Working}) {
    EXPECT_FALSE(PrepareEventFolder(disk_, {kind, dir_.Dir() + "elsewhere/"}, sample_));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("elsewhere")));
  }
}

TEST_F(PrepareEventFolderTest, WithoutSampleTheFolderStaysEmpty) {
  const EventFolder menu{EventFolderKind::Menu, dir_.Dir() + "vintok/"};
  EXPECT_EQ(PrepareEventFolder(disk_, menu, dir_.File("no-sample.ini")),
            std::errc::no_such_file_or_directory);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("vintok")));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("vintok")));
}

TEST_F(PrepareEventFolderTest, FileInTheFoldersPlaceIsLeftAlone) {
  WriteBytes(dir_.File("vintok"), "a file");
  EXPECT_EQ(PrepareEventFolder(disk_, {EventFolderKind::Menu, dir_.Dir() + "vintok/"}, sample_),
            std::errc::not_a_directory);
  EXPECT_EQ(ReadBytes(dir_.File("vintok")), "a file");
}

#ifndef _WIN32
TEST(ThisStartPlaceTest, ReadsTheProcessAndTheMenuArgument) {
  TempDir dir;
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", "/home/ana", 1);
  const StartPlace fromMenu = ThisStartPlace(dir.Dir(), {"vintok32", "--menu"});
  const StartPlace fromTerminal = ThisStartPlace(dir.Dir(), {"vintok32", "-menu", "menu"});
  ::setenv("HOME", "relative", 1);
  const StartPlace relativeHome = ThisStartPlace(dir.Dir(), {"vintok32"});
  if (oldHome)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");

  EXPECT_TRUE(fromMenu.fromMenu);
  EXPECT_FALSE(fromTerminal.fromMenu);
  EXPECT_EQ(fromMenu.homeDir, "/home/ana/");
  EXPECT_EQ(relativeHome.homeDir, "");
  EXPECT_EQ(fromMenu.workingDir, (std::filesystem::current_path() / "").string());
  EXPECT_TRUE(fromMenu.programDirWritable);
  EXPECT_FALSE(fromMenu.installed);
  EXPECT_EQ(ThisStartPlace(VINTOK_INSTALLED_PROGRAM_DIR "/", {}).installed,
            std::filesystem::is_directory(VINTOK_INSTALLED_PROGRAM_DIR));
}
#endif

}  // namespace
}  // namespace vintok::config
