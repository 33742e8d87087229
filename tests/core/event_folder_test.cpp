#include "config/event_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/disk_file_system.h"
#include "forwarding_file_system.h"
#include "test_files.h"

namespace vintok::config {
namespace {

using testing::Exists;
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
                 const char* workingDir = "/home/ana/event/",
                 const char* userFilesDir = "/home/ana/") {
  return {.programDir = programDir,
          .programDirWritable = writable,
          .installed = installed,
          .fromMenu = fromMenu,
          .workingDir = workingDir,
          .userFilesDir = userFilesDir};
}

// The program's folder holds vintok.ini.
StartPlace WithEventFile(StartPlace place) {
  place.eventFileBeside = true;
  return place;
}

// Windows tells no working folder; the user's files are in Documents.
StartPlace WindowsPlace(const char* programDir, bool installed) {
  return Place(programDir, true, installed, false, "", "C:\\Users\\ana\\Documents\\");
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
        // A shared folder the user may not create files in, where the organiser put the
        // event file (and the output files, writable for the user): it is the event's folder.
        FolderCase{"ReadOnlyWithEventFileFromTerminal",
                   WithEventFile(Place("/srv/vintok32/", false, false, false)), Edition::Current,
                   EventFolderKind::Program, "/srv/vintok32/"},
        FolderCase{"ReadOnlyWithEventFileFromMenu",
                   WithEventFile(Place("/srv/vintok32/", false, false, true)), Edition::Earlier,
                   EventFolderKind::Program, "/srv/vintok32/"},
        // An installed program stays out of its folder, whatever lies there.
        FolderCase{"InstalledWithEventFile", WithEventFile(Place("/usr/bin/", true, true, false)),
                   Edition::Current, EventFolderKind::Working, "/home/ana/event/"},
        // Otherwise a folder the user may not write in counts as installed.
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
        // Windows: the installed programs keep their files in Documents, however they were
        // started; the zip's beside itself.
        FolderCase{"WindowsInstalled", WindowsPlace("C:\\Program Files\\vintok32\\bin\\", true),
                   Edition::Current, EventFolderKind::Menu, "C:\\Users\\ana\\Documents\\vintok\\"},
        FolderCase{"WindowsInstalledEarlier",
                   WindowsPlace("C:\\Program Files\\vintok32\\earlier\\", true), Edition::Earlier,
                   EventFolderKind::Menu, "C:\\Users\\ana\\Documents\\vintok-earlier\\"},
        FolderCase{"WindowsPortable", WindowsPlace("E:\\vintok32\\", false), Edition::Current,
                   EventFolderKind::Program, "E:\\vintok32\\"},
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
  EXPECT_FALSE(Exists(dir_.File("vintok/vintok.ini")));
}

TEST_F(PrepareEventFolderTest, OtherFoldersAreNeverMadeNorFilled) {
  for (EventFolderKind kind : {EventFolderKind::Program, EventFolderKind::Working}) {
    EXPECT_FALSE(PrepareEventFolder(disk_, {kind, dir_.Dir() + "elsewhere/"}, sample_));
    EXPECT_FALSE(Exists(dir_.File("elsewhere")));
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

// The program's folder and the user's files as a test wants them.
class StartPlaceDisk final : public testing::ForwardingFileSystem {
 public:
  bool TakesNewFiles(const std::string&) override { return takesNewFiles; }
  std::string UserFilesFolder() override { return "/home/ana/"; }
  bool takesNewFiles = true;
};

TEST(ThisStartPlaceTest, ReadsTheProgramsFolderTheUsersFilesAndTheMenuArgument) {
  TempDir dir;
  StartPlaceDisk files;
  const StartPlace fromMenu = ThisStartPlace(files, dir.Dir(), {"vintok32", "--menu"});
  EXPECT_TRUE(fromMenu.fromMenu);
  EXPECT_FALSE(ThisStartPlace(files, dir.Dir(), {"vintok32", "-menu", "menu"}).fromMenu);
  EXPECT_EQ(fromMenu.programDir, dir.Dir());
  EXPECT_EQ(fromMenu.userFilesDir, "/home/ana/");
  EXPECT_TRUE(fromMenu.programDirWritable);
  EXPECT_FALSE(fromMenu.eventFileBeside);
  EXPECT_FALSE(fromMenu.installed);
#ifdef _WIN32
  EXPECT_EQ(fromMenu.workingDir, "");
#else
  EXPECT_EQ(fromMenu.workingDir, (std::filesystem::current_path() / "").string());
#endif

  // The organiser's shared folder: the event file there, no new files.
  WriteBytes(dir.File("vintok.ini"), "[Event]\r\n");
  files.takesNewFiles = false;
  const StartPlace shared = ThisStartPlace(files, dir.Dir(), {"vintok32"});
  EXPECT_TRUE(shared.eventFileBeside);
  EXPECT_FALSE(shared.programDirWritable);
  EXPECT_FALSE(shared.installed);
  // A folder in the event file's place is no event file.
  std::filesystem::remove(dir.File("vintok.ini"));
  std::filesystem::create_directory(dir.File("vintok.ini"));
  EXPECT_FALSE(ThisStartPlace(files, dir.Dir(), {"vintok32"}).eventFileBeside);

  // The installer's marker beside the program.
  WriteBytes(dir.File(std::string(kInstalledMarker)), "");
  EXPECT_TRUE(ThisStartPlace(files, dir.Dir(), {"vintok32"}).installed);
#ifndef _WIN32
  EXPECT_EQ(ThisStartPlace(files, VINTOK_INSTALLED_PROGRAM_DIR "/", {}).installed,
            std::filesystem::is_directory(VINTOK_INSTALLED_PROGRAM_DIR));
#endif
}

#ifdef _WIN32
// Documents as the shell has it (Wine's, under Wine).
TEST(ThisStartPlaceTest, UsersFilesAreTheirDocuments) {
  disk::DiskFileSystem disk;
  const std::string documents = disk.UserFilesFolder();
  ASSERT_FALSE(documents.empty());
  EXPECT_EQ(documents.back(), '\\');
  EXPECT_EQ(documents.find('/'), std::string::npos);
  EXPECT_EQ(disk.Kind(documents.substr(0, documents.size() - 1)), disk::FileKind::Folder);
  EXPECT_EQ(ThisStartPlace(disk, "C:\\", {}).userFilesDir, documents);
}
#else
TEST(ThisStartPlaceTest, UsersFilesAreTheirHome) {
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  const struct {
    const char* home;
    const char* told;
  } cases[] = {{"/home/ana", "/home/ana/"},
               {"/home/ana/", "/home/ana/"},
               {"/", "/"},
               {"relative", ""},
               {"", ""}};
  disk::DiskFileSystem disk;
  for (const auto& c : cases) {
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(disk.UserFilesFolder(), c.told) << c.home;
  }
  ::unsetenv("HOME");
  EXPECT_EQ(disk.UserFilesFolder(), "");
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}
#endif

}  // namespace
}  // namespace vintok::config
