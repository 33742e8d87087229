// A whole read as the operator runs it, without the window: the event file,
// a fob on the simulated port, the report, the run log and the export file.

#include "readflow/read_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "clock/clock.h"
#include "config/config_loader.h"
#include "disk/disk_file_system.h"
#include "edition_names.h"
#include "forwarding_file_system.h"
#include "genuine_marker.h"
#include "ibutton/simulated_port.h"
#include "plain_read_view.h"
#include "readout/export_file.h"
#include "recording_port.h"
#include "test_files.h"
#include "worked_example.h"

namespace vintok::readflow {
namespace {

using vintok::testing::Exists;
using vintok::testing::ExpectedText;
using vintok::testing::FixedClock;
using vintok::testing::PlainView;
using vintok::testing::ReadBytes;
using vintok::testing::TempDir;

// The archive's header and the worked example's record as the fob holds it:
// the PC's local time and the same moment in UTC, then UTC slot values,
// before any offset, whatever the edition.
const std::string kArchiveHeader =
    "pc_time,utc_time,edition,start_number,fob_number,override_on,override_hour,override_minute,"
    "registration,slot0,slot1,slot2,slot3,slot4,slot5,slot6,slot7,slot8,slot9,slot10,slot11,"
    "slot12,slot13,slot14,slot15,slot16,slot17,slot18,slot19,slot20,slot21,slot22,slot23,"
    "slot24,slot25,slot26,slot27,slot28,slot29,slot30,slot31\r\n";

std::string WorkedExampleRecord(const std::string& edition, const std::string& entries) {
  std::string emptySlots;
  for (int slot = 4; slot <= 30; ++slot) emptySlots += ",-1";
  return "2012-06-19 12:00:00,2012-06-19 10:00:00," + edition + "," + entries +
         ",0C5A3E110000007B,1340092800,1340094310,1340093550,1340095200" + emptySlots +
         ",1340095925\r\n";
}

std::string Fob(const std::string& name) {
  return std::string(VINTOK_TEST_DATA_DIR) + "/fobs/" + name;
}

// One program directory with the worked example's event file, a simulated
// port and the read handler of one edition.
class ReadHandlerTest : public ::testing::TestWithParam<Edition> {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini",
                               dir.File("vintok.ini"));
    config::LoadEventConfig(config, dir.Dir(), FixedClock(), GetParam(), disk);
  }

  ReadOutcome Read(const std::string& fobFile) {
    ibutton::SimulatedPort port(Fob(fobFile), disk);
    ibutton::PunchMemoryReader reader(port, clock, GetParam(), ibutton::SimulatedPort::kPort);
    ReadHandler handler(reader, disk, GetParam(), clock);
    return handler.Read(view, config);
  }

  std::string LogPath() const { return dir.File("ibutton.log"); }
  std::string KorPath() const { return dir.File("ibutton.kor"); }
  std::string ArchivePath() const { return dir.File("ibutton.reads.csv"); }

  TempDir dir;
  config::EventConfig config;
  disk::DiskFileSystem disk;
  FixedClock clock;
  PlainView view;
};

using CurrentEdition = ReadHandlerTest;
using EarlierEdition = ReadHandlerTest;
INSTANTIATE_TEST_SUITE_P(Read, CurrentEdition, ::testing::Values(Edition::Current),
                         vintok::testing::EditionTestName);
INSTANTIATE_TEST_SUITE_P(Read, EarlierEdition, ::testing::Values(Edition::Earlier),
                         vintok::testing::EditionTestName);
INSTANTIATE_TEST_SUITE_P(BothEditions, ReadHandlerTest,
                         ::testing::Values(Edition::Current, Edition::Earlier),
                         vintok::testing::EditionTestName);

TEST_P(CurrentEdition, WorkedExampleIsReportedLoggedAndExported) {
  EXPECT_EQ(Read("worked-example.txt").end, ReadEnd::Exported);
  EXPECT_EQ(view.report,
            "iButton fob No. 12\r\nFoxes Found - 3\r\nRun Time -  52:05\r\n"
            "Fox   Split    Cumulative\r\nS (0)    \r\nF2 (2)     12:30   12:30\r\n"
            "F1 (1)     12:40   25:10\r\nF3 (3)     14:50   40:00\r\n"
            "Z (31)     12:05   52:05\r\n\r\nKESTRIX timing system\r\n");
  EXPECT_EQ(view.romText, "890092119094460539");
  EXPECT_EQ(view.grid[0][0], "0 (START)");
  EXPECT_EQ(view.grid[0][1], "19/06/2012 10:00:00");
  EXPECT_EQ(ReadBytes(LogPath()), ExpectedText("worked_example.log"));
  EXPECT_EQ(ReadBytes(KorPath()), ExpectedText("worked_example.kor"));
  EXPECT_EQ(view.startNum, "0");
  EXPECT_EQ(view.fobNum, "000");
  EXPECT_EQ(view.colour, FobFieldColour::Lime);
  EXPECT_EQ(view.focusCount, 1);
  EXPECT_EQ(ReadBytes(ArchivePath()), kArchiveHeader + WorkedExampleRecord("current", "12,12,0,,"));
}

TEST_P(CurrentEdition, ArchiveKeepsEveryVerifiedReadWithTheEntriesAsTyped) {
  view.override = {"10", "05", true};
  view.startNum = " 12";
  view.fobNum = "12,\"a\"";
  EXPECT_EQ(Read("worked-example.txt").end, ReadEnd::Exported);
  view.startNum = "7";
  view.fobNum = "7";
  view.override = {"", "", false};
  EXPECT_EQ(Read("late-start-no-finish.txt").end, ReadEnd::WithErrors);
  std::string errorRecord =
      "2012-06-19 12:00:00,2012-06-19 10:00:00,current,7,7,0,,,0C5A3E110000007C,1340078400,"
      "1340094310";
  for (int slot = 2; slot <= 31; ++slot) errorRecord += ",-1";
  EXPECT_EQ(ReadBytes(ArchivePath()),
            kArchiveHeader + WorkedExampleRecord("current", " 12,\"12,\"\"a\"\"\",1,10,05") +
                errorRecord + "\r\n");
}

TEST_P(CurrentEdition, SameFobReadTwiceExportsTwoBlocksUnderOneHeader) {
  Read("worked-example.txt");
  view.startNum = "12";
  view.fobNum = "12";
  EXPECT_EQ(Read("worked-example.txt").end, ReadEnd::Exported);
  const std::string once = ExpectedText("worked_example.kor");
  const std::string header = readout::KorFileHeader();
  EXPECT_EQ(ReadBytes(KorPath()), once + once.substr(header.size()));
  EXPECT_EQ(ReadBytes(LogPath()),
            ExpectedText("worked_example.log") + ExpectedText("worked_example.log"));
}

TEST_P(CurrentEdition, ReadWithErrorsIsLoggedNotExportedAndKeepsTheEntries) {
  EXPECT_EQ(Read("late-start-no-finish.txt").end, ReadEnd::WithErrors);
  EXPECT_TRUE(view.report.ends_with(
      "\r\n**Start Punch ERROR**\r\n**Finish Punch ERROR**\r\n\r\nKESTRIX timing system\r\n"))
      << view.report;
  EXPECT_NE(ReadBytes(LogPath()).find("**Start Punch ERROR**\r\n**Finish Punch ERROR**\r\n\r\n\r\n"
                                      "-----------------------\r\n\r\n"),
            std::string::npos);
  EXPECT_FALSE(Exists(KorPath()));
  EXPECT_EQ(view.startNum, "12");
  EXPECT_EQ(view.fobNum, "12");
  EXPECT_EQ(view.colour, FobFieldColour::Red);
}

TEST_P(CurrentEdition, UnverifiedOrRefusedReadsWriteNothing) {
  EXPECT_EQ(Read("never-agrees.txt").end, ReadEnd::NoFob);
  EXPECT_EQ(view.report, "READ FAILED, TRY AGAIN");
  EXPECT_EQ(view.romText, "117854198248699656");

  view.fobNum = "000";
  EXPECT_EQ(Read("worked-example.txt").end, ReadEnd::Refused);
  EXPECT_EQ(view.report, "PLEASE ENTER A START & FOB NUMBER");

  EXPECT_FALSE(Exists(LogPath()));
  EXPECT_FALSE(Exists(KorPath()));
  EXPECT_FALSE(Exists(ArchivePath()));
  EXPECT_EQ(view.startNum, "12");
  EXPECT_FALSE(view.colour.has_value());
}

// An archive begun by an earlier version has no utc_time column: the reads
// appended to it keep its layout, so that it still replays as before.
TEST_P(CurrentEdition, ArchiveBegunWithoutUtcTimeKeepsItsLayout) {
  const std::string header = "pc_time," + kArchiveHeader.substr(17);
  const std::string record = WorkedExampleRecord("current", "12,12,0,,");
  const std::string withoutUtc = record.substr(0, 20) + record.substr(40);
  testing::WriteBytes(ArchivePath(), header + withoutUtc);
  EXPECT_EQ(Read("worked-example.txt").end, ReadEnd::Exported);
  EXPECT_EQ(ReadBytes(ArchivePath()), header + withoutUtc + withoutUtc);
}

TEST_P(CurrentEdition, ArchiveFailureIsToldAfterTheLogAndTheExport) {
  std::filesystem::create_directory(ArchivePath());
  const ReadOutcome outcome = Read("worked-example.txt");
  EXPECT_EQ(outcome.end, ReadEnd::Exported);
  EXPECT_EQ(outcome.failure, "");
  ASSERT_EQ(outcome.notices.size(), 1u);
  EXPECT_EQ(outcome.Message(), outcome.notices[0]);
  EXPECT_EQ(outcome.notices[0].rfind("Unable to write to " + ArchivePath() + ": ", 0), 0u)
      << outcome.notices[0];
  EXPECT_EQ(ReadBytes(LogPath()), ExpectedText("worked_example.log"));
  EXPECT_EQ(ReadBytes(KorPath()), ExpectedText("worked_example.kor"));
  EXPECT_TRUE(view.report.ends_with("\r\nKESTRIX timing system\r\n"));
  EXPECT_EQ(view.startNum, "0");  // the read closed as usual
  EXPECT_EQ(view.fobNum, "000");
  EXPECT_EQ(view.colour, FobFieldColour::Lime);
}

// A marker beside the export that proves nothing, and one that cannot even
// be moved aside (a folder, on a disk that renames nothing): the read closes
// as usual, then each is told once for the life of the handler, and the
// file is appended to without a cut.
TEST_P(CurrentEdition, MarkerFoundByARecoveryIsToldOnceAfterTheRead) {
  class NoRenames final : public testing::ForwardingFileSystem {
   public:
    std::error_code Rename(const std::string&, const std::string&) override {
      return std::make_error_code(std::errc::permission_denied);
    }
  };
  const std::string kor = ExpectedText("worked_example.kor");
  testing::WriteBytes(KorPath(), kor);
  std::filesystem::create_directory(LogPath() + ".pending");
  NoRenames files;
  ibutton::SimulatedPort port(Fob("worked-example.txt"), disk);
  ibutton::PunchMemoryReader reader(port, clock, GetParam(), ibutton::SimulatedPort::kPort);
  ReadHandler handler(reader, files, GetParam(), clock);
  const std::string told = LogPath() + " was left as it is: " + LogPath() +
                           ".pending is not a file and cannot be moved aside (" +
                           std::make_error_code(std::errc::permission_denied).message() + "); " +
                           LogPath() +
                           " is written without protection against an interrupted write";
  for (int read = 1; read <= 2; ++read) {
    SCOPED_TRACE(read);
    view.startNum = view.fobNum = "12";
    const ReadOutcome outcome = handler.Read(view, config);
    EXPECT_EQ(outcome.end, ReadEnd::Exported);
    EXPECT_EQ(outcome.Message(), read == 1 ? told : "");
    EXPECT_EQ(view.colour, FobFieldColour::Lime);
  }
  EXPECT_EQ(ReadBytes(KorPath()), kor + kor.substr(readout::KorFileHeader().size()) +
                                      kor.substr(readout::KorFileHeader().size()));
  EXPECT_EQ(ReadBytes(LogPath()),
            ExpectedText("worked_example.log") + ExpectedText("worked_example.log"));
}

TEST_P(CurrentEdition, ReadWhoseLogFailsIsStillArchived) {
  std::filesystem::create_directory(LogPath());
  const ReadOutcome logFailed = Read("worked-example.txt");
  EXPECT_EQ(logFailed.end, ReadEnd::Stopped);
  EXPECT_EQ(logFailed.failure.rfind("Unable to write to " + LogPath() + ": ", 0), 0u)
      << logFailed.failure;
  EXPECT_TRUE(logFailed.failure.ends_with("\nThe result was not written to " + KorPath() +
                                          " either; the read is kept in " + ArchivePath() +
                                          ", from which vintok-replay rebuilds both files"))
      << logFailed.failure;
  EXPECT_EQ(logFailed.Message(), logFailed.failure);
  EXPECT_EQ(ReadBytes(ArchivePath()), kArchiveHeader + WorkedExampleRecord("current", "12,12,0,,"));

  // Both failing: neither message is lost.
  view.fobNum = view.startNum = "12";
  std::filesystem::remove(ArchivePath());
  std::filesystem::create_directory(ArchivePath());
  {
    const std::string message = Read("worked-example.txt").Message();
    const size_t lineBreak = message.find('\n');
    ASSERT_NE(lineBreak, std::string::npos) << message;
    EXPECT_EQ(message.rfind("Unable to write to " + LogPath() + ": ", 0), 0u) << message;
    const std::string noFile = "The result was not written to " + KorPath() +
                               " either, and the read is in no file: read the fob again\n";
    EXPECT_EQ(message.find(noFile, lineBreak + 1), lineBreak + 1) << message;
    EXPECT_EQ(message.find("Unable to write to " + ArchivePath() + ": ", lineBreak + 1),
              lineBreak + 1 + noFile.size())
        << message;
  }
}

TEST_P(CurrentEdition, ExportFailureKeepsTheLogAndTheEntries) {
  std::filesystem::create_directory(KorPath());  // cannot be opened as a file
  const std::string message = Read("worked-example.txt").Message();
  EXPECT_EQ(message.rfind("Unable to write to " + KorPath() + ": ", 0), 0u) << message;
  EXPECT_EQ(ReadBytes(LogPath()), ExpectedText("worked_example.log"));
  EXPECT_TRUE(view.report.ends_with("\r\nKESTRIX timing system\r\n"));
  EXPECT_EQ(view.startNum, "12");
  EXPECT_EQ(view.fobNum, "12");
  EXPECT_FALSE(view.colour.has_value());
  EXPECT_EQ(view.focusCount, 0);
}

TEST_P(CurrentEdition, LogFailureStopsBeforeTheTrailerAndTheExport) {
  std::filesystem::create_directory(LogPath());
  EXPECT_EQ(Read("worked-example.txt").end, ReadEnd::Stopped);
  EXPECT_TRUE(view.report.ends_with("52:05\r\n\r\n"));  // the report without its trailer
  EXPECT_FALSE(Exists(KorPath()));
  EXPECT_EQ(view.fobNum, "12");
}

TEST_P(CurrentEdition, NegativeOverrideHourIsAnEncodingErrorBeforeAnythingIsShown) {
  view.override = {"-1", "30", true};
  EXPECT_EQ(Read("worked-example.txt").Message(), "Invalid argument to time encode");
  EXPECT_EQ(view.report, "READING iBUTTON MEMORY");
  EXPECT_EQ(view.grid[0][0], "");
  EXPECT_FALSE(Exists(LogPath()));
  // The fob was read: its record waits for a replay.
  EXPECT_EQ(ReadBytes(ArchivePath()),
            kArchiveHeader + WorkedExampleRecord("current", "12,12,1,-1,30"));
}

// An event file that stopped loading part way leaves some fields at their
// presets (no fox numbers, a shut window, the wrong start slot): no read is
// made with it, nothing reaches the run log or the export file, and the
// report area says why and what to do. Both editions.
TEST_P(ReadHandlerTest, EventFileThatDidNotLoadRefusesEveryRead) {
  const struct {
    const char* ini;  // nullptr: a directory stands where vintok.ini would be written
    std::string failure;
  } cases[] = {
      {"[Event]\r\nDay=30\r\nMonth=2\r\nYear=2012\r\n", "Invalid argument to date encode"},
      {"[Control]\r\nStart=40\r\n[Controls]\r\nStart=40\r\n",
       std::string(GetParam() == Edition::Earlier ? "Controls" : "Control") +
           " Start = 40 is not a slot from 0 to 31"},
      {nullptr, "Unable to write to " + dir.File("vintok.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    std::filesystem::remove_all(dir.File("vintok.ini"));
    if (c.ini != nullptr)
      vintok::testing::WriteBytes(dir.File("vintok.ini"), c.ini);
    else
      std::filesystem::create_directory(dir.File("vintok.ini"));
    config::EventConfig loaded;
    EXPECT_THROW(config::LoadEventConfig(loaded, dir.Dir(), FixedClock(), GetParam(), disk),
                 std::runtime_error);
    EXPECT_TRUE(loaded.LoadFailure.starts_with(c.failure)) << loaded.LoadFailure;

    view = PlainView();
    view.report = "banner\r\n";
    ibutton::SimulatedPort port(Fob("worked-example.txt"), disk);
    testing::RecordingPort recorder(port);
    ibutton::PunchMemoryReader reader(recorder, clock, GetParam(), ibutton::SimulatedPort::kPort);
    ReadHandler handler(reader, disk, GetParam(), clock);
    EXPECT_EQ(handler.Read(view, loaded).end, ReadEnd::NoEvent);
    EXPECT_EQ(view.report, "NO READ: THE EVENT FILE DID NOT LOAD\r\n" + loaded.LoadFailure +
                               "\r\nFIX vintok.ini (OR ITS FOLDER) AND START THE PROGRAM AGAIN");
    EXPECT_EQ(recorder.log, std::vector<std::string>());
    EXPECT_EQ(view.romText, "");
    EXPECT_EQ(view.grid[0][0], "");
    EXPECT_EQ(view.startNum, "12");
    EXPECT_EQ(view.fobNum, "12");
    EXPECT_FALSE(view.colour.has_value());
    EXPECT_EQ(view.focusCount, 1);
    EXPECT_FALSE(Exists(LogPath()));
    EXPECT_FALSE(Exists(KorPath()));
  }
}

TEST_P(EarlierEdition, WorkedExampleUsesItsOwnCodesAndAlwaysClearsTheEntries) {
  EXPECT_EQ(Read("worked-example.txt").end, ReadEnd::Exported);
  EXPECT_NE(view.report.find("\r\nS (0)   \r\nF2 (2)    12:30   12:30\r\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(LogPath()), ExpectedText("worked_example_earlier.log"));
  EXPECT_EQ(ReadBytes(KorPath()), ExpectedText("worked_example_earlier.kor"));
  // The earlier reader moves the slots by the offset; the archive keeps them
  // as the fob held them.
  EXPECT_EQ(ReadBytes(ArchivePath()), kArchiveHeader + WorkedExampleRecord("earlier", "12,12,0,,"));

  view.startNum = "7";
  view.fobNum = "7";
  EXPECT_EQ(Read("late-start-no-finish.txt").end, ReadEnd::WithErrors);
  EXPECT_TRUE(
      view.report.ends_with("\r\n**Start Punch Error**\r\n**No Finish Punch**\r\n\r\n"
                            "KESTRIX timing system\r\n"));
  EXPECT_EQ(view.startNum, "0");
  EXPECT_EQ(view.fobNum, "000");
  EXPECT_FALSE(view.colour.has_value());
}

// The operator's entries are checked before the reader is asked: the exact
// fob number text "000" refuses before the start number is converted; a start
// number of 0 refuses; a start number that is not a number is an error.
TEST(ReadEntries, AreCheckedBeforeTheDriverIsCalled) {
  enum Expect { Refused, Reads, Throws };
  const struct {
    const char* fob;
    const char* start;
    Expect expect;
  } cases[] = {
      {"000", "abc", Refused},  // the fob number is tested before the conversion
      {"000", "12", Refused},  {"12", "0", Refused}, {"12", "-0", Refused}, {"12", "$0", Refused},
      {"0", "7", Reads},       {"00", "7", Reads},   {"12", " 7", Reads},   {"12", "$0A", Reads},
      {"12", "-3", Reads},     {"12", "7 ", Throws}, {"12", "", Throws},    {"12", "abc", Throws},
      {" 000", "7", Reads},  // only the exact text "000" refuses
  };
  const config::EventConfig event;  // never used: no read gets as far as the evaluation
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("fob '") + c.fob + "' start '" + c.start + "'");
    // A fob whose two passes never agree: a read that happens ends as NoFob.
    disk::DiskFileSystem disk;
    ibutton::SimulatedPort port(Fob("never-agrees.txt"), disk);
    testing::RecordingPort recorder(port);
    FixedClock clock;
    ibutton::PunchMemoryReader reader(recorder, clock, Edition::Current,
                                      ibutton::SimulatedPort::kPort);
    ReadHandler handler(reader, disk, Edition::Current, clock);
    PlainView view;
    view.fobNum = c.fob;
    view.startNum = c.start;
    switch (c.expect) {
      case Refused:
        EXPECT_EQ(handler.Read(view, event).end, ReadEnd::Refused);
        EXPECT_EQ(view.report, "PLEASE ENTER A START & FOB NUMBER");
        EXPECT_EQ(view.focusCount, 1);
        EXPECT_TRUE(recorder.log.empty());
        break;
      case Reads:
        EXPECT_EQ(handler.Read(view, event).end, ReadEnd::NoFob);
        EXPECT_EQ(recorder.Count("start"), 1);
        break;
      case Throws:
        EXPECT_EQ(handler.Read(view, event).Message(),
                  std::string("'") + c.start + "' is not a valid integer value");
        EXPECT_EQ(view.report, "READING iBUTTON MEMORY");
        EXPECT_TRUE(recorder.log.empty());
        break;
    }
    EXPECT_EQ(reader.Session(), c.expect == Reads ? 1 : 0);
  }
}

// The registration grid's cells and number text of a registration number: the first byte
// read stands in column 7 and is the most significant, the number is signed.
TEST(RegistrationDisplay, CellsAndNumberFromTheBytesRead) {
  const struct {
    std::array<uint8_t, 8> bytes;
    std::array<std::string, 8> cells;
    const char* text;
  } cases[] = {
      {{0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08},
       {"08", "F7", "E6", "D5", "C4", "B3", "A2", "01"},
       "117854198248699656"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {"FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF"},
       "-1"},
      {{0x80, 0, 0, 0, 0, 0, 0, 0x01},
       {"01", "00", "00", "00", "00", "00", "00", "80"},
       "-9223372036854775807"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, {"00", "00", "00", "00", "00", "00", "00", "00"}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RegistrationDisplay display = DisplayOf(ibutton::RegistrationNumber{c.bytes});
    EXPECT_EQ(display.cells, c.cells);
    EXPECT_EQ(display.text, c.text);
  }
}

// A killed run left a block half written at the end of the run log, the
// export file and the archive, each with its genuine marker. The start-up
// cuts exactly the unfinished bytes and removes the markers whatever the
// event file holds, also when it does not load: the results software must
// never read a partial block for a whole run.
TEST_P(ReadHandlerTest, StartUpCutsWhatAKilledRunLeftHalfWrittenWhateverTheEventFile) {
  const struct {
    const char* ini;  // nullptr: the worked example; "": a directory in its place
    std::string failure;
  } cases[] = {
      {nullptr, ""},
      {"[Event]\r\nDay=30\r\nMonth=2\r\nYear=2012\r\n", "Invalid argument to date encode"},
      {"[Control]\r\nStart=40\r\n[Controls]\r\nStart=40\r\n",
       std::string(GetParam() == Edition::Earlier ? "Controls" : "Control") +
           " Start = 40 is not a slot from 0 to 31"},
      {"", "Unable to write to " + dir.File("vintok.ini")},
  };
  const std::string header = readout::KorFileHeader();
  const std::string kor = ExpectedText("worked_example.kor");
  const std::string log = ExpectedText("worked_example.log");
  const std::string archive = kArchiveHeader + WorkedExampleRecord("current", "12,12,0,,");
  const struct {
    std::string path, whole, next;
    size_t written;  // of `next`, when the run was killed
  } files[] = {
      {KorPath(), kor, kor.substr(header.size()), 57},
      {LogPath(), log, log, 40},
      {ArchivePath(), archive, WorkedExampleRecord("current", "13,13,0,,"), 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    std::filesystem::remove_all(dir.File("vintok.ini"));
    if (c.ini == nullptr)
      std::filesystem::copy_file(std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini",
                                 dir.File("vintok.ini"));
    else if (*c.ini == '\0')
      std::filesystem::create_directory(dir.File("vintok.ini"));
    else
      vintok::testing::WriteBytes(dir.File("vintok.ini"), c.ini);
    for (const auto& f : files) {
      vintok::testing::WriteBytes(f.path, f.whole + f.next.substr(0, f.written));
      vintok::testing::WriteBytes(f.path + ".pending",
                                  vintok::testing::GenuineMarker(f.path, f.whole.size(), f.next));
    }

    ibutton::SimulatedPort port(Fob("worked-example.txt"), disk);
    ibutton::PunchMemoryReader reader(port, clock, GetParam(), ibutton::SimulatedPort::kPort);
    ReadHandler handler(reader, disk, GetParam(), clock);
    config::EventConfig event;
    const StartUpOutcome outcome = handler.StartUp(event, dir.Dir());

    EXPECT_EQ(outcome.loadFailure, c.failure);
    EXPECT_EQ(outcome.Message(), c.failure);  // nothing else to tell
    EXPECT_EQ(outcome.summary.empty(), !c.failure.empty());
    for (const auto& f : files) {
      EXPECT_EQ(ReadBytes(f.path), f.whole) << f.path;
      EXPECT_FALSE(Exists(f.path + ".pending")) << f.path;
    }
  }
}

// A folder that takes no new files (mode 755, owned by root) in which the
// organiser put the event file and, writable for the operator, some of the
// output files: only what is there may be written.
class FolderTakingNoNewFiles final : public testing::ForwardingFileSystem {
 public:
  std::unique_ptr<disk::File> Open(const std::string& path, disk::OpenMode mode,
                                   std::error_code& error) override {
    if (mode != disk::OpenMode::Read && mode != disk::OpenMode::Append &&
        Kind(path) == disk::FileKind::Missing) {
      error = std::make_error_code(std::errc::permission_denied);
      return nullptr;
    }
    return ForwardingFileSystem::Open(path, mode, error);
  }
  std::error_code Rename(const std::string&, const std::string&) override {
    return std::make_error_code(std::errc::permission_denied);
  }
  bool TakesNewFiles(const std::string&) override { return false; }
};

// The start names, once, every output file that the folder lacks and cannot
// take, so the operator hears it before the first fob.
TEST_P(CurrentEdition, StartUpNamesTheFilesAFolderTakingNoNewFilesLacks) {
  const std::string told =
      "The folder " + dir.Dir().substr(0, dir.Dir().size() - 1) + " takes no new files: ";
  const struct {
    std::vector<std::string> present;
    std::string notice;  // empty: nothing to tell
  } cases[] = {
      {{"ibutton.log", "ibutton.kor", "ibutton.reads.csv"}, ""},
      {{"ibutton.log", "ibutton.kor"},
       told + "ibutton.reads.csv cannot be created there. Create it there, writable by this "
              "user, before the first read"},
      {{},
       told + "ibutton.log, ibutton.kor, ibutton.reads.csv cannot be created there. Create them "
              "there, writable by this user, before the first read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    for (const char* name : {"ibutton.log", "ibutton.kor", "ibutton.reads.csv"})
      std::filesystem::remove(dir.File(name));
    for (const std::string& name : c.present) vintok::testing::WriteBytes(dir.File(name), "");
    FolderTakingNoNewFiles files;
    ibutton::SimulatedPort port(Fob("worked-example.txt"), disk);
    ibutton::PunchMemoryReader reader(port, clock, GetParam(), ibutton::SimulatedPort::kPort);
    ReadHandler handler(reader, files, GetParam(), clock);
    config::EventConfig event;
    EXPECT_EQ(handler.StartUp(event, dir.Dir()).Message(), c.notice);
  }
  // A folder that takes new files makes them at the first read: nothing to tell.
  std::filesystem::remove(dir.File("ibutton.log"));
  ibutton::SimulatedPort port(Fob("worked-example.txt"), disk);
  ibutton::PunchMemoryReader reader(port, clock, GetParam(), ibutton::SimulatedPort::kPort);
  ReadHandler handler(reader, disk, GetParam(), clock);
  config::EventConfig event;
  EXPECT_EQ(handler.StartUp(event, dir.Dir()).Message(), "");
}

// With the run log and the export file there, empty, and no archive: the
// read lands whole in both files (headings included, without the markers
// the folder cannot take) and the archive's failure is told after it.
TEST_P(CurrentEdition, ReadInAFolderTakingNoNewFilesLosesNothing) {
  vintok::testing::WriteBytes(LogPath(), "");
  vintok::testing::WriteBytes(KorPath(), "");
  FolderTakingNoNewFiles files;
  ibutton::SimulatedPort port(Fob("worked-example.txt"), disk);
  ibutton::PunchMemoryReader reader(port, clock, GetParam(), ibutton::SimulatedPort::kPort);
  ReadHandler handler(reader, files, GetParam(), clock);
  view.startNum = view.fobNum = "12";
  const ReadOutcome outcome = handler.Read(view, config);
  EXPECT_EQ(outcome.end, ReadEnd::Exported);
  EXPECT_EQ(outcome.Message(), "Unable to write to " + ArchivePath() + ": " +
                                   std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(ReadBytes(LogPath()), ExpectedText("worked_example.log"));
  EXPECT_EQ(ReadBytes(KorPath()), ExpectedText("worked_example.kor"));
  EXPECT_FALSE(Exists(ArchivePath()));
  EXPECT_EQ(view.colour, FobFieldColour::Lime);
}

}  // namespace
}  // namespace vintok::readflow
