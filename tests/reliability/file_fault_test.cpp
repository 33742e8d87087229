// A disk that fails under a read: whatever fails, the operator gets
// "Unable to write to <path>: <reason>", every block written before stays
// byte for byte, no part of the failed block is left behind, and the next
// read after the fault appends cleanly. The readout archive takes every
// verified read whatever happened to the other two files, and its own
// failure costs neither of them.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "disk/disk_file_system.h"
#include "forwarding_file_system.h"
#include "readout/readout_archive.h"
#include "reliability_support.h"
#include "test_files.h"

namespace vintok::testing {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
namespace fs = std::filesystem;

std::string DataFile(const std::string& name) {
  return std::string(VINTOK_TEST_DATA_DIR) + "/" + name;
}
const std::string kGoodFob = DataFile("fobs/worked-example.txt");
const std::string kErrorFob = DataFile("fobs/late-start-no-finish.txt");
const std::string kIni = DataFile("ini/worked_example.ini");

// The real disk, with faults for one path: opening or creating it can be
// refused, the disk can fill after a number of bytes, and syncing can fail.
// `newFilesError` refuses every new file, as a folder that takes none does.
class FaultyDisk final : public testing::ForwardingFileSystem {
 public:
  std::string target;
  std::error_code createError;        // creating the missing file
  std::error_code openError;          // opening the existing file
  std::optional<uint64_t> spaceLeft;  // bytes the disk still takes
  std::error_code syncError;
  std::error_code newFilesError;

  void Clear() {
    target.clear();
    createError = openError = syncError = newFilesError = {};
    spaceLeft.reset();
  }

  std::unique_ptr<disk::File> Open(const std::string& path, disk::OpenMode mode,
                                   std::error_code& error) override {
    const bool create =
        mode == disk::OpenMode::CreateNew ||
        (mode == disk::OpenMode::AppendOrCreate && Kind(path) == disk::FileKind::Missing);
    if (create && newFilesError) {
      error = newFilesError;
      return nullptr;
    }
    if (path == target && (create ? createError : openError)) {
      error = create ? createError : openError;
      return nullptr;
    }
    return ForwardingFileSystem::Open(path, mode, error);
  }

 protected:
  std::unique_ptr<disk::File> WrapFile(const std::string& path, disk::OpenMode,
                                       std::unique_ptr<disk::File> file) override {
    if (path != target) return file;
    return std::make_unique<FaultyFile>(*this, std::move(file));
  }

 private:
  class FaultyFile final : public testing::ForwardingFile {
   public:
    FaultyFile(FaultyDisk& disk, std::unique_ptr<disk::File> real)
        : ForwardingFile(std::move(real)), disk_(disk) {}
    std::error_code Write(std::string_view bytes) override {
      if (!disk_.spaceLeft || bytes.size() <= *disk_.spaceLeft) {
        if (disk_.spaceLeft) *disk_.spaceLeft -= bytes.size();
        return Inner().Write(bytes);
      }
      const auto fits = bytes.substr(0, static_cast<size_t>(*disk_.spaceLeft));
      *disk_.spaceLeft = 0;
      if (auto error = Inner().Write(fits)) return error;
      return std::make_error_code(std::errc::no_space_on_device);
    }
    std::error_code Sync() override {
      if (auto error = Inner().Sync()) return error;
      return disk_.syncError;
    }

   private:
    FaultyDisk& disk_;
  };
};

std::optional<std::string> Contents(const std::string& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  return ReadBytes(path);
}

// What a file holds before its next block: a missing or empty one gets the
// header first.
std::string BeforeNextBlock(const std::optional<std::string>& contents, const std::string& header) {
  return contents.value_or("").empty() ? header : *contents;
}

// The log and export blocks of one clean read of fob 13, from a directory
// where nothing fails.
struct Reference {
  std::string logBlock;
  std::string korBlock;       // without the file's two heading lines
  std::string archiveRecord;  // without the archive's header line
};

Reference Fob13Reference(const std::string& dir) {
  const config::EventConfig event = WorkedEvent(dir, kIni);
  disk::DiskFileSystem disk;
  SimulatedReader reader(kGoodFob, disk);
  PlainView view;
  view.startNum = view.fobNum = "13";
  EXPECT_EQ(reader.Read(view, event), readflow::ReadEnd::Exported);
  return {ReadBytes(dir + "ibutton.log"),
          ReadBytes(dir + "ibutton.kor").substr(std::string(kKorHeader).size()),
          ReadBytes(dir + "ibutton.reads.csv").substr(readout::ArchiveHeader().size())};
}

// The lines the error box adds under a failed run log of the clean read,
// whose record the archive in `dir` took.
std::string UnloggedTail(const std::string& dir) {
  return "\nThe result was not written to " + dir + "ibutton.kor either; the read is kept in " +
         dir + "ibutton.reads.csv, from which vintok-replay rebuilds both files";
}

enum class Target { Log, Export, Archive };
enum class Fault { DirectoryNotWritable, FileReadOnly, DiskFull, SyncFails };

struct FaultCase {
  const char* name;
  Target target;
  Fault fault;
  uint64_t spaceLeft;  // DiskFull: bytes that still land
  bool targetExists;   // whether an earlier read made the file
  std::errc reason;
  const char* reasonText;  // as the C library words it
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FileFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  TempDir dir;
  TempDir referenceDir;
};

TEST_P(FileFaultTest, FailedBlockLeavesEarlierBlocksAndNothingElse) {
  const FaultCase& c = GetParam();
  const std::string root = dir.Dir();
  const config::EventConfig event = WorkedEvent(root, kIni);
  const std::string logPath = root + "ibutton.log";
  const std::string korPath = root + "ibutton.kor";
  const std::string archivePath = root + "ibutton.reads.csv";
  const std::string path = c.target == Target::Log      ? logPath
                           : c.target == Target::Export ? korPath
                                                        : archivePath;
  const Reference fob13 = Fob13Reference(referenceDir.Dir());

  FaultyDisk disk;
  SimulatedReader good(kGoodFob, disk);
  SimulatedReader withErrors(kErrorFob, disk);

  // Earlier reads: a logged read with errors, and a clean one unless the
  // target must not exist yet.
  PlainView view;
  view.startNum = view.fobNum = "7";
  ASSERT_EQ(withErrors.Read(view, event), readflow::ReadEnd::WithErrors);
  if (c.targetExists) {
    view.startNum = view.fobNum = "12";
    ASSERT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);
  } else if (c.target != Target::Export) {
    fs::remove(path);
  }
  const std::optional<std::string> logBefore = Contents(logPath);
  const std::optional<std::string> korBefore = Contents(korPath);
  const std::optional<std::string> archiveBefore = Contents(archivePath);
  ASSERT_EQ(Contents(path).has_value(), c.targetExists);

  disk.target = path;
  switch (c.fault) {
    case Fault::DirectoryNotWritable:
      disk.createError = std::make_error_code(std::errc::permission_denied);
      break;
    case Fault::FileReadOnly:
      disk.openError = std::make_error_code(std::errc::permission_denied);
      break;
    case Fault::DiskFull:
      disk.spaceLeft = c.spaceLeft;
      break;
    case Fault::SyncFails:
      disk.syncError = std::make_error_code(std::errc::io_error);
      break;
  }

  view.startNum = view.fobNum = "13";
  view.colour.reset();
  try {
    good.Read(view, event);
    ADD_FAILURE() << "the fault was not reported";
  } catch (const std::runtime_error& e) {
    // A failed run log stops the read before the export: the box says so and
    // where the read is still kept.
    const std::string logStopped = c.target != Target::Log ? "" : UnloggedTail(root);
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path + ": " +
                                         std::make_error_code(c.reason).message() + logStopped);
#ifdef __GLIBC__
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to " + path + ": " + c.reasonText + logStopped);
#endif
  }

  // Earlier blocks byte for byte; the log takes the read's block before the
  // export fails, nothing is exported after the log failed, and the archive
  // takes the read whatever else failed. A file the failed append created
  // is left empty.
  const std::string archiveHeader = readout::ArchiveHeader();
  if (!c.targetExists && c.fault != Fault::DirectoryNotWritable) {
    EXPECT_EQ(Contents(path), "") << "created and emptied again";
  }
  switch (c.target) {
    case Target::Log:
      EXPECT_EQ(Contents(logPath).value_or(""), logBefore.value_or(""));
      EXPECT_EQ(Contents(korPath), korBefore);
      EXPECT_TRUE(view.report.ends_with("\r\n\r\n")) << "no trailer after a failed log";
      break;
    case Target::Export:
      EXPECT_EQ(Contents(korPath).value_or(""), korBefore.value_or(""));
      EXPECT_EQ(Contents(logPath), logBefore.value_or("") + fob13.logBlock);
      break;
    case Target::Archive:
      EXPECT_EQ(Contents(archivePath).value_or(""), archiveBefore.value_or(""));
      EXPECT_EQ(Contents(logPath), logBefore.value_or("") + fob13.logBlock);
      EXPECT_EQ(Contents(korPath), korBefore.value_or(kKorHeader) + fob13.korBlock);
      break;
  }
  const bool readClosed = c.target == Target::Archive;
  if (readClosed) {
    EXPECT_EQ(view.startNum, "0") << "the read closed before the archive failed";
    EXPECT_EQ(view.colour, readflow::FobFieldColour::Lime);
  } else {
    EXPECT_EQ(Contents(archivePath), archiveBefore.value_or(archiveHeader) + fob13.archiveRecord);
    EXPECT_EQ(view.startNum, "13") << "entries stay for the repeated read";
    EXPECT_FALSE(view.colour.has_value());
  }
  const std::optional<std::string> logAfterFault = Contents(logPath);
  const std::optional<std::string> korAfterFault = Contents(korPath);
  const std::optional<std::string> archiveAfterFault = Contents(archivePath);

  // The operator frees the disk and reads again: one clean block each.
  disk.Clear();
  view.startNum = view.fobNum = "13";
  ASSERT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);
  EXPECT_EQ(Contents(logPath), logAfterFault.value_or("") + fob13.logBlock);
  EXPECT_EQ(Contents(korPath), BeforeNextBlock(korAfterFault, kKorHeader) + fob13.korBlock);
  EXPECT_EQ(Contents(archivePath),
            BeforeNextBlock(archiveAfterFault, archiveHeader) + fob13.archiveRecord);
}

// A folder that takes no new files, with the log, the export and the archive
// already there: the markers cannot be created, yet every read lands whole,
// and a failing write is cut back and named by its own file.
TEST(FileFault, FolderTakingNoNewFilesStillTakesEveryRead) {
  TempDir dir, referenceDir;
  const std::string root = dir.Dir();
  const config::EventConfig event = WorkedEvent(root, kIni);
  const Reference fob13 = Fob13Reference(referenceDir.Dir());
  FaultyDisk disk;
  SimulatedReader good(kGoodFob, disk);
  PlainView view;
  view.startNum = view.fobNum = "13";
  ASSERT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);

  disk.newFilesError = std::make_error_code(std::errc::permission_denied);
  view.startNum = view.fobNum = "13";
  ASSERT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);
  EXPECT_EQ(Contents(root + "ibutton.log"), fob13.logBlock + fob13.logBlock);
  EXPECT_EQ(Contents(root + "ibutton.kor"), kKorHeader + fob13.korBlock + fob13.korBlock);
  EXPECT_EQ(Contents(root + "ibutton.reads.csv"),
            readout::ArchiveHeader() + fob13.archiveRecord + fob13.archiveRecord);

  disk.target = root + "ibutton.kor";
  disk.spaceLeft = 30;
  view.startNum = view.fobNum = "13";
  try {
    good.Read(view, event);
    ADD_FAILURE() << "the full disk was not reported";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to " + root +
                  "ibutton.kor: " + std::make_error_code(std::errc::no_space_on_device).message());
  }
  EXPECT_EQ(Contents(root + "ibutton.kor"), kKorHeader + fob13.korBlock + fob13.korBlock);
  EXPECT_EQ(Contents(root + "ibutton.log"), fob13.logBlock + fob13.logBlock + fob13.logBlock);
  for (const char* name : {"ibutton.log", "ibutton.kor", "ibutton.reads.csv"})
    EXPECT_FALSE(Exists(root + name + ".pending")) << name;
}

// Reasons as the C library words them (the error box shows this text).
const FaultCase kFaultCases[] = {
    {"LogDirectoryNotWritable", Target::Log, Fault::DirectoryNotWritable, 0, false,
     std::errc::permission_denied, "Permission denied"},
    {"ExportDirectoryNotWritable", Target::Export, Fault::DirectoryNotWritable, 0, false,
     std::errc::permission_denied, "Permission denied"},
    {"LogReadOnly", Target::Log, Fault::FileReadOnly, 0, true, std::errc::permission_denied,
     "Permission denied"},
    {"ExportReadOnly", Target::Export, Fault::FileReadOnly, 0, true, std::errc::permission_denied,
     "Permission denied"},
    {"LogFullAt0", Target::Log, Fault::DiskFull, 0, true, std::errc::no_space_on_device,
     "No space left on device"},
    {"LogFullAt1", Target::Log, Fault::DiskFull, 1, true, std::errc::no_space_on_device,
     "No space left on device"},
    {"LogFullAt100", Target::Log, Fault::DiskFull, 100, true, std::errc::no_space_on_device,
     "No space left on device"},
    {"LogFullOneShort", Target::Log, Fault::DiskFull, 228, true, std::errc::no_space_on_device,
     "No space left on device"},
    {"NewLogFullAt50", Target::Log, Fault::DiskFull, 50, false, std::errc::no_space_on_device,
     "No space left on device"},
    {"ExportFullAt0", Target::Export, Fault::DiskFull, 0, true, std::errc::no_space_on_device,
     "No space left on device"},
    {"ExportFullAt30", Target::Export, Fault::DiskFull, 30, true, std::errc::no_space_on_device,
     "No space left on device"},
    {"ExportFullOneShort", Target::Export, Fault::DiskFull, 217, true,
     std::errc::no_space_on_device, "No space left on device"},
    {"NewExportFullInHeader", Target::Export, Fault::DiskFull, 10, false,
     std::errc::no_space_on_device, "No space left on device"},
    {"NewExportFullInBlock", Target::Export, Fault::DiskFull, 60, false,
     std::errc::no_space_on_device, "No space left on device"},
    {"LogSyncFails", Target::Log, Fault::SyncFails, 0, true, std::errc::io_error,
     "Input/output error"},
    {"ExportSyncFails", Target::Export, Fault::SyncFails, 0, true, std::errc::io_error,
     "Input/output error"},
    {"ArchiveDirectoryNotWritable", Target::Archive, Fault::DirectoryNotWritable, 0, false,
     std::errc::permission_denied, "Permission denied"},
    {"ArchiveReadOnly", Target::Archive, Fault::FileReadOnly, 0, true, std::errc::permission_denied,
     "Permission denied"},
    {"ArchiveFullAt0", Target::Archive, Fault::DiskFull, 0, true, std::errc::no_space_on_device,
     "No space left on device"},
    {"ArchiveFullAt100", Target::Archive, Fault::DiskFull, 100, true, std::errc::no_space_on_device,
     "No space left on device"},
    {"ArchiveFullOneShort", Target::Archive, Fault::DiskFull, 211, true,
     std::errc::no_space_on_device, "No space left on device"},
    {"NewArchiveFullInHeader", Target::Archive, Fault::DiskFull, 40, false,
     std::errc::no_space_on_device, "No space left on device"},
    {"NewArchiveFullInRecord", Target::Archive, Fault::DiskFull, 350, false,
     std::errc::no_space_on_device, "No space left on device"},
    {"ArchiveSyncFails", Target::Archive, Fault::SyncFails, 0, true, std::errc::io_error,
     "Input/output error"},
};

INSTANTIATE_TEST_SUITE_P(Seam, FileFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The block sizes the "one short" cases rely on.
TEST(FileFaultSizes, OneShortCasesCutTheLastByte) {
  TempDir dir;
  const Reference fob13 = Fob13Reference(dir.Dir());
  EXPECT_EQ(fob13.logBlock.size(), 229u);
  EXPECT_EQ(fob13.korBlock.size(), 218u);
  EXPECT_EQ(fob13.archiveRecord.size(), 212u);
  EXPECT_EQ(readout::ArchiveHeader().size(), 319u);
}

class RealDiskFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { event = WorkedEvent(dir.Dir(), kIni); }

  // A read that must fail; returns the operator's message.
  std::string FailingRead(SimulatedReader& reader) {
    try {
      reader.Read(view, event);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    ADD_FAILURE() << "the fault was not reported";
    return {};
  }

  TempDir dir;
  config::EventConfig event;
  disk::DiskFileSystem disk;
  PlainView view;
};

// The reason text the operating system gives for a path that runs through a
// file. Windows' C runtime words it differently from POSIX ("No such file or
// directory"). A folder in a file's place is "Is a directory" on both.
std::string SystemReason(std::errc posixReason, std::errc windowsReason) {
#ifdef _WIN32
  (void)posixReason;
  return std::make_error_code(windowsReason).message();
#else
  (void)windowsReason;
  return std::make_error_code(posixReason).message();
#endif
}

TEST_F(RealDiskFaultTest, LogReplacedByADirectory) {
  SimulatedReader good(kGoodFob, disk);
  ASSERT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);
  const std::string kor = ReadBytes(dir.File("ibutton.kor"));
  fs::remove(dir.File("ibutton.log"));
  fs::create_directory(dir.File("ibutton.log"));

  view.startNum = view.fobNum = "13";
  EXPECT_EQ(FailingRead(good), "Unable to write to " + dir.File("ibutton.log") +
                                   ": Is a directory" + UnloggedTail(dir.Dir()));
  EXPECT_EQ(ReadBytes(dir.File("ibutton.kor")), kor);
  EXPECT_TRUE(fs::is_empty(dir.File("ibutton.log")));
}

TEST_F(RealDiskFaultTest, ExportReplacedByADirectory) {
  SimulatedReader good(kGoodFob, disk);
  ASSERT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);
  const std::string log = ReadBytes(dir.File("ibutton.log"));
  fs::remove(dir.File("ibutton.kor"));
  fs::create_directory(dir.File("ibutton.kor"));

  view.startNum = view.fobNum = "13";
  EXPECT_EQ(FailingRead(good),
            "Unable to write to " + dir.File("ibutton.kor") + ": Is a directory");
  EXPECT_EQ(ReadBytes(dir.File("ibutton.log")).substr(0, log.size()), log);
  EXPECT_EQ(ReadBytes(dir.File("ibutton.log")).size(), 2 * log.size());  // the read's own block
  EXPECT_TRUE(fs::is_empty(dir.File("ibutton.kor")));
}

#ifndef _WIN32
// A FIFO or a socket in the run log's place is refused at once; the box says
// that the export was not written either (for a clean read) and where the
// read is kept, and neither file takes anything.
TEST_F(RealDiskFaultTest, LogThatIsNoFileStopsTheExportAndSaysWhereTheReadIsKept) {
  struct Case {
    const char* name;
    bool socket;
    const std::string& fob;
    const char* number;
    std::string tail;  // what follows the run log's failure
  };
  const std::string archive = dir.File("ibutton.reads.csv");
  const Case cases[] = {
      {"FIFO, clean read", false, kGoodFob, "13", UnloggedTail(dir.Dir())},
      {"socket, clean read", true, kGoodFob, "13", UnloggedTail(dir.Dir())},
      {"FIFO, read with errors", false, kErrorFob, "7",
       "\nThe read is kept in " + archive + ", from which vintok-replay rebuilds the run log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.File("ibutton.log"));
    if (c.socket) {
      const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = dir.File("ibutton.log");
      ASSERT_LT(path.size(), sizeof address.sun_path);
      path.copy(address.sun_path, path.size());
      ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ::close(socket);
    } else {
      ASSERT_EQ(::mkfifo(dir.File("ibutton.log").c_str(), 0600), 0);
    }
    const std::string archiveBefore = Exists(archive) ? ReadBytes(archive) : "";
    SimulatedReader reader(c.fob, disk);
    view.startNum = view.fobNum = c.number;
    EXPECT_EQ(FailingRead(reader),
              "Unable to write to " + dir.File("ibutton.log") + ": Not a regular file" + c.tail);
    EXPECT_FALSE(Exists(dir.File("ibutton.kor")));
    EXPECT_GT(ReadBytes(archive).size(), archiveBefore.size()) << "the read is in the archive";
  }
}

// A read with errors whose run log and archive both fail is in no file.
TEST_F(RealDiskFaultTest, ReadWithErrorsInNoFileAsksForTheFobAgain) {
  fs::create_directory(dir.File("ibutton.log"));
  fs::create_directory(dir.File("ibutton.reads.csv"));
  SimulatedReader reader(kErrorFob, disk);
  view.startNum = view.fobNum = "7";
  EXPECT_EQ(FailingRead(reader), "Unable to write to " + dir.File("ibutton.log") +
                                     ": Is a directory\nThe read is in no file: read the fob "
                                     "again\nUnable to write to " +
                                     dir.File("ibutton.reads.csv") + ": Is a directory");
}
#endif

// The program directory is not a directory at all (a file stands where the
// path expects one): nothing can be created, whoever runs the program. The
// run log's failure and then the archive's are shown, one on each line.
TEST_F(RealDiskFaultTest, ProgramDirectoryPathRunsThroughAFile) {
  testing::WriteBytes(dir.File("notadir"), "x");
  event.ExeDir = dir.File("notadir") + "/";
  SimulatedReader good(kGoodFob, disk);
  const std::string reason =
      SystemReason(std::errc::not_a_directory, std::errc::no_such_file_or_directory);
  EXPECT_EQ(FailingRead(good), "Unable to write to " + dir.File("notadir") +
                                   "/ibutton.log: " + reason + "\nThe result was not written to " +
                                   dir.File("notadir") +
                                   "/ibutton.kor either, and the read is in no file: read the "
                                   "fob again\nUnable to write to " +
                                   dir.File("notadir") + "/ibutton.reads.csv: " + reason);
  EXPECT_EQ(ReadBytes(dir.File("notadir")), "x");
}

// Permission bits only stop a user without the right to override them; CI
// runs as root, where the seam cases above stand in.
bool CanStillWriteIn(const std::string& directory) {
  const std::string probe = directory + "probe";
  std::error_code ignored;
  {
    std::ofstream out(probe);
    if (!out) return false;
  }
  fs::remove(probe, ignored);
  return true;
}

TEST_F(RealDiskFaultTest, ReadOnlyExportFileWithPermissionBits) {
  SimulatedReader good(kGoodFob, disk);
  ASSERT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);
  const std::string kor = ReadBytes(dir.File("ibutton.kor"));
  fs::permissions(dir.File("ibutton.kor"), fs::perms::owner_read | fs::perms::group_read);
  if (std::ofstream(dir.File("ibutton.kor"), std::ios::app)) {
    fs::permissions(dir.File("ibutton.kor"), fs::perms::owner_all);
    GTEST_SKIP() << "permission bits do not stop this user";
  }
  view.startNum = view.fobNum = "13";
  EXPECT_EQ(FailingRead(good), "Unable to write to " + dir.File("ibutton.kor") + ": " +
                                   std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(ReadBytes(dir.File("ibutton.kor")), kor);
  fs::permissions(dir.File("ibutton.kor"), fs::perms::owner_all);
}

TEST_F(RealDiskFaultTest, DirectoryNotWritableWithPermissionBits) {
  fs::permissions(dir.Dir(), fs::perms::owner_read | fs::perms::owner_exec);
  const bool stopped = !CanStillWriteIn(dir.Dir());
  if (stopped) {
    SimulatedReader good(kGoodFob, disk);
    EXPECT_EQ(FailingRead(good),
              "Unable to write to " + dir.File("ibutton.log") + ": " +
                  std::make_error_code(std::errc::permission_denied).message() +
                  "\nThe result was not written to " + dir.File("ibutton.kor") +
                  " either, and the read is in no file: read the fob again\nUnable to write to " +
                  dir.File("ibutton.reads.csv") + ": " +
                  std::make_error_code(std::errc::permission_denied).message());
    EXPECT_FALSE(Exists(dir.File("ibutton.log")));
  }
  fs::permissions(dir.Dir(), fs::perms::owner_all);
  if (!stopped) GTEST_SKIP() << "permission bits do not stop this user";
}

// A process killed between creating the export file and writing its first
// block leaves an empty file; the next export must still start the file with
// its two heading lines, or the results software cannot read it.
TEST_F(RealDiskFaultTest, EmptyExportFileLeftByAKilledProcessGetsItsHeading) {
  testing::WriteBytes(dir.File("ibutton.kor"), "");
  SimulatedReader good(kGoodFob, disk);
  ASSERT_EQ(good.Read(view, event), readflow::ReadEnd::Exported);
  EXPECT_EQ(ReadBytes(dir.File("ibutton.kor")),
            testing::ReadBytes(DataFile("expected/worked_example.kor")));
}

}  // namespace
}  // namespace vintok::testing
