// vintok-results from the command line: the sample event (two stations'
// archives, the event file, the start list in both forms and the class
// rules) gives the hand-derived ranking and a ResultList that the IOF schema
// accepts; every bad input is named and nothing is written; the document
// replaces its file in one step.

#include "vintok-results/results_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "clock_step_archives.h"
#include "event/event_results.h"
#include "fixed_clock.h"
#include "forwarding_file_system.h"
#include "iof/iof_schema.h"
#include "test_files.h"

namespace vintok::results {
namespace {

using event::ArchiveNames;
using iof::IofSchema;
using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

const std::string kExamples = std::string(VINTOK_TEST_DATA_DIR) + "/../../examples/";
const std::string kExpected = std::string(VINTOK_TEST_DATA_DIR) + "/iof/expected/";
// 2012-06-19 12:30:00 UTC+2, when the document is made.
const testing::FixedClock kClock(clock::UtcTimeOfDay{10, 30, 0});

struct Outcome {
  int status;
  std::string out, err;
};

Outcome RunTool(std::vector<std::string> args, disk::FileSystem& files) {
  std::ostringstream out, err;
  testing::FixedClock clock = kClock;
  const int status = RunResultsTool(args, out, err, files, clock);
  return {status, out.str(), err.str()};
}

Outcome RunTool(std::vector<std::string> args) {
  disk::DiskFileSystem disk;
  return RunTool(std::move(args), disk);
}

std::vector<std::string> SampleArgs(const std::string& startList, const std::string& xml) {
  return {"--ini",
          kExamples + "vintok.ini",
          "--start-list",
          kExamples + startList,
          "--classes",
          kExamples + "classes.ini",
          "--xml",
          xml,
          kExamples + "station1.reads.csv",
          kExamples + "station2.reads.csv"};
}

TEST(ResultsToolTest, SampleEventGivesTheHandDerivedRankingAndAValidResultList) {
  for (const char* startList : {"start-list.csv", "start-list.xml"}) {
    SCOPED_TRACE(startList);
    TempDir dir;
    const Outcome outcome = RunTool(SampleArgs(startList, dir.File("results.xml")));
    EXPECT_EQ(outcome.status, kReadsLeftOut);  // start number 99 is not in the start list
    EXPECT_EQ(outcome.out, ReadBytes(kExpected + "sample_ranking.txt"));
    EXPECT_EQ(outcome.err,
              "station2.reads.csv line 6: start number 99 is not in the start list (fob 199, "
              "read 2012-06-19 12:10:00)\n"
              "vintok-results: 14 reads from 2 archives: 11 competitors with a result; 1 "
              "replaced by a later read, 1 found twice, 1 not in the start list; 1 left out in "
              "all, named above\n");
    const std::string document = ReadBytes(dir.File("results.xml"));
    EXPECT_EQ(IofSchema().Faults(document), std::vector<std::string>{});
    EXPECT_EQ(document, ReadBytes(kExpected + "sample_result_list.xml"));
    EXPECT_FALSE(Exists(dir.File("results.xml.new")));
  }
}

// Every station's reader writes ibutton.reads.csv: archives of one name are
// told apart by their folders, so that each read says which station's it is.
TEST(ResultsToolTest, ArchivesOfOneNameAreNamedByTheirFolders) {
  TempDir dir;
  for (const char* station : {"finish-1", "finish-2"}) fs::create_directories(dir.File(station));
  WriteBytes(dir.File("finish-1/ibutton.reads.csv"), ReadBytes(kExamples + "station1.reads.csv"));
  WriteBytes(dir.File("finish-2/ibutton.reads.csv"), ReadBytes(kExamples + "station2.reads.csv"));
  std::vector<std::string> args = SampleArgs("start-list.csv", dir.File("results.xml"));
  args.resize(args.size() - 2);
  args.push_back(dir.File("finish-1/ibutton.reads.csv"));
  args.push_back(dir.File("finish-2/ibutton.reads.csv"));
  const Outcome outcome = RunTool(args);
  EXPECT_EQ(outcome.status, kReadsLeftOut);
  const std::string expected = std::regex_replace(
      std::regex_replace(ReadBytes(kExpected + "sample_ranking.txt"),
                         std::regex("station1\\.reads\\.csv"), "finish-1/ibutton.reads.csv"),
      std::regex("station2\\.reads\\.csv"), "finish-2/ibutton.reads.csv");
  EXPECT_NE(expected.find("(finish-2/ibutton.reads.csv line 3)"), std::string::npos);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_TRUE(outcome.err.starts_with(
      "finish-2/ibutton.reads.csv line 6: start number 99 is not in the start list (fob 199, "
      "read 2012-06-19 12:10:00)\n"))
      << outcome.err;
}

TEST(ResultsToolTest, AnArchiveIsNamedByAsFewFoldersAsTellItApart) {
  EXPECT_EQ(
      ArchiveNames({"a/x/finish-1/ibutton.reads.csv", "b/finish-1/ibutton.reads.csv",
                    "finish-2/ibutton.reads.csv", "station3.reads.csv",
                    "C:\\event\\station3.reads.csv", "/station4.reads.csv"}),
      (std::vector<std::string>{"x/finish-1/ibutton.reads.csv", "b/finish-1/ibutton.reads.csv",
                                "finish-2/ibutton.reads.csv", "station3.reads.csv",
                                "event\\station3.reads.csv", "station4.reads.csv"}));
}

TEST(ResultsToolTest, TextGoesToAFileWhenAsked) {
  TempDir dir;
  std::vector<std::string> args = SampleArgs("start-list.csv", dir.File("results.xml"));
  args.insert(args.begin(), {"--text", dir.File("ranking.txt"), "--complete"});
  const Outcome outcome = RunTool(args);
  EXPECT_EQ(outcome.status, kReadsLeftOut);
  EXPECT_EQ(outcome.out, "");
  // The event is over: Jon Lee of M60, who never came to the reader, did not start.
  std::string expected = ReadBytes(kExpected + "sample_ranking.txt");
  const std::string kay = "        22  Leo Kay  Fox Hunters           3   1:43:00  OverTime\n";
  ASSERT_NE(expected.find(kay), std::string::npos);
  expected.insert(expected.find(kay) + kay.size(),
                  "        23  Jon Lee  ARDF Team South                    DidNotStart\n");
  EXPECT_EQ(ReadBytes(dir.File("ranking.txt")), expected);
  const std::string document = ReadBytes(dir.File("results.xml"));
  EXPECT_EQ(IofSchema().Faults(document), std::vector<std::string>{});
  EXPECT_NE(document.find("status=\"Complete\""), std::string::npos);
  // Jon Lee of M60 never came to the reader.
  EXPECT_NE(document.find("<BibNumber>23</BibNumber>\n        <Status>DidNotStart</Status>"),
            std::string::npos);
}

struct BadInput {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written into the test's folder
  std::vector<std::string> args;                           // "@" stands for the folder
  const char* err;                                         // its first line
};

class ResultsToolFaultTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(ResultsToolFaultTest, NamesTheFaultAndWritesNothing) {
  TempDir dir;
  WriteBytes(dir.File("vintok.ini"), ReadBytes(kExamples + "vintok.ini"));
  WriteBytes(dir.File("start.csv"), ReadBytes(kExamples + "start-list.csv"));
  WriteBytes(dir.File("a.reads.csv"), ReadBytes(kExamples + "station1.reads.csv"));
  for (const auto& [name, bytes] : GetParam().files) WriteBytes(dir.File(name), bytes);
  std::vector<std::string> args = {"--xml", dir.File("results.xml"), "--text",
                                   dir.File("ranking.txt")};
  for (std::string arg : GetParam().args) {
    if (arg.starts_with("@")) arg = dir.Dir() + arg.substr(1);
    args.push_back(arg);
  }
  const Outcome outcome = RunTool(args);
  EXPECT_EQ(outcome.status, kNothingWritten);
  std::string expected = GetParam().err;
  for (size_t at; (at = expected.find('@')) != std::string::npos;)
    expected.replace(at, 1, dir.Dir());
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), expected) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  for (const char* name : {"results.xml", "results.xml.new", "ranking.txt", "ranking.txt.new"})
    EXPECT_FALSE(Exists(dir.File(name))) << name;
}

const std::vector<std::string> kGood = {"--ini", "@vintok.ini", "--start-list", "@start.csv",
                                        "@a.reads.csv"};

std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ResultsToolFaultTest,
    ::testing::Values(
        BadInput{"NoArchive",
                 {},
                 {"--ini", "@vintok.ini", "--start-list", "@start.csv"},
                 "vintok-results: no archive given"},
        BadInput{"NoStartList",
                 {},
                 {"--ini", "@vintok.ini", "@a.reads.csv"},
                 "vintok-results: no start list given (--start-list FILE)"},
        BadInput{"HubAndArchive",
                 {},
                 With(kGood, {"--hub", "dbname=event"}),
                 "vintok-results: --hub reads every station from the hub; no archive with it"},
        BadInput{"UnknownOption",
                 {},
                 With(kGood, {"--snapshot"}),
                 "vintok-results: unknown option --snapshot"},
        // The Qt part that draws the PDF is given by the program's main.
        BadInput{"PdfWithoutItsWriter",
                 {},
                 With(kGood, {"--pdf", "@results.pdf"}),
                 "vintok-results: --pdf: this vintok-results was built without Qt's PDF writer"},
        BadInput{"MissingArchive",
                 {},
                 With(kGood, {"@b.reads.csv"}),
                 "vintok-results: @b.reads.csv: no such file"},
        BadInput{"NotAnArchive",
                 {{"b.reads.csv", "Start;Family\r\n"}},
                 With(kGood, {"@b.reads.csv"}),
                 "vintok-results: @b.reads.csv: not a readout archive: the first line is not its "
                 "header"},
        BadInput{"MissingEventFile",
                 {},
                 {"--ini", "@none.ini", "--start-list", "@start.csv", "@a.reads.csv"},
                 "vintok-results: @none.ini: no such event file"},
        BadInput{
            "StartNumberTwice",
            {{"start.csv", "No;Family;Given;Club;Class\n1;Alder;Tom;N;M21\n1;Birch;Max;S;M21\n"}},
            kGood,
            "vintok-results: @start.csv: start number 1 is given twice: line 2 (Alder, Tom) "
            "and line 3 (Birch, Max)"},
        BadInput{"MalformedCsv",
                 {{"start.csv", "No;Family;Given;Club;Class\n1;Alder;Tom;N\n"}},
                 kGood,
                 "vintok-results: @start.csv: line 2: 4 fields where the header has 5"},
        BadInput{"MalformedXml",
                 {{"start.xml",
                   "<?xml version=\"1.0\"?>\n<StartList "
                   "xmlns=\"http://www.orienteering.org/datastandard/3.0\">\n<ClassStart>\n</"
                   "StartList>\n"}},
                 {"--ini", "@vintok.ini", "--start-list", "@start.xml", "@a.reads.csv"},
                 "vintok-results: @start.xml: line 4: Opening and ending tag mismatch: ClassStart "
                 "line 3 and StartList"},
        BadInput{"XmlWithoutBibNumber",
                 {{"start.xml",
                   "<StartList xmlns=\"http://www.orienteering.org/datastandard/3.0\">\n"
                   "<ClassStart><Class><Name>M21</Name></Class>\n"
                   "<PersonStart><Person><Name><Family>A</Family><Given>B</Given></Name></Person>\n"
                   "<Start/></PersonStart></ClassStart></StartList>\n"}},
                 {"--ini", "@vintok.ini", "--start-list", "@start.xml", "@a.reads.csv"},
                 "vintok-results: @start.xml: line 3: PersonStart without Start/BibNumber"},
        BadInput{
            "XmlOfAnotherKind",
            {{"start.xml", "<ResultList xmlns=\"http://www.orienteering.org/datastandard/3.0\"/>"}},
            {"--ini", "@vintok.ini", "--start-list", "@start.xml", "@a.reads.csv"},
            "vintok-results: @start.xml: line 1: the document is ResultList, not an IOF XML "
            "3.0 StartList"},
        BadInput{"ClassFoxNotInEvent",
                 {{"classes.ini", "[M21]\nFoxes = 1, 6\n"}},
                 With(kGood, {"--classes", "@classes.ini"}),
                 "vintok-results: @classes.ini: line 2: fox 6 of class M21 is not a fox of the "
                 "event file"},
        // A typing slip or another case would leave W21 on the event file's foxes.
        BadInput{
            "ClassRulesForAClassTheStartListLacks",
            {{"classes.ini", "[W21]\nFoxes = 1, 2\n\n[W12]\nFoxes = 1, 2, 3\nTimeLimit = 60\n"}},
            With(kGood, {"--classes", "@classes.ini"}),
            "vintok-results: @classes.ini: line 4: class W12 is not in the start list (its "
            "classes: M21, W21, M60)"},
        BadInput{"CsvStartListWithoutHeader",
                 {{"start.csv", "11;Fir;Ana;ARDF Team South;W21\n12;Gale;Eva;North;W21\n"}},
                 kGood,
                 "vintok-results: @start.csv: line 1: no header line; the first line names the "
                 "columns, e.g. \"Start number;Family name;Given name;Club;Class;Country\" (the "
                 "README lists every header name)"},
        BadInput{"MalformedClassRules",
                 {{"classes.ini", "[M21]\nTime = 90\n"}},
                 With(kGood, {"--classes", "@classes.ini"}),
                 "vintok-results: @classes.ini: line 2: unknown key \"Time\" (Foxes or TimeLimit)"},
        // An offset that no clock has: every time in the document would break the schema.
        BadInput{"DocumentBreaksTheSchema",
                 {{"vintok.ini",
                   "[Event]\nName=E\nDay=19\nMonth=6\nYear=2012\nOpenHour=9\n"
                   "CloseHour=16\nUTCoffset=20\n[FoxNumber]\nBox1=1\n[SiNumber]\nBox1=0\n"}},
                 kGood,
                 "vintok-results: @results.xml: not written, the ResultList breaks the IOF schema "
                 "(IOF.xsd 3.0):"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(ResultsToolTest, AnOutputNamingAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  WriteBytes(dir.File("vintok.ini"), ReadBytes(kExamples + "vintok.ini"));
  WriteBytes(dir.File("start.csv"), ReadBytes(kExamples + "start-list.csv"));
  WriteBytes(dir.File("a.reads.csv"), ReadBytes(kExamples + "station1.reads.csv"));
  WriteBytes(dir.File("b.reads.csv"), ReadBytes(kExamples + "station2.reads.csv"));
  fs::create_hard_link(dir.File("a.reads.csv"), dir.File("link.csv"));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--xml", "@b.reads.csv"},
       "vintok-results: --xml @b.reads.csv is the archive @b.reads.csv: an output never "
       "replaces an input; nothing written"},
      {{"--text", "@./start.csv"},
       "vintok-results: --text @./start.csv is the start list @start.csv: an output never "
       "replaces an input; nothing written"},
      {{"--text", "@link.csv"},
       "vintok-results: --text @link.csv is the archive @a.reads.csv: an output never replaces "
       "an input; nothing written"},
      {{"--xml", "@vintok.ini"},
       "vintok-results: --xml @vintok.ini is the event file @vintok.ini: an output never "
       "replaces an input; nothing written"},
      {{"--xml", "@out.x", "--text", "@./out.x"},
       "vintok-results: --text @./out.x and --xml @out.x are one file: give each output its "
       "own; nothing written"},
  };
  const auto inFolder = [&dir](std::string text) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.Dir());
    return text;
  };
  for (const auto& [outputs, expected] : cases) {
    SCOPED_TRACE(expected);
    std::vector<std::string> args = {"--ini",      "@vintok.ini",  "--start-list",
                                     "@start.csv", "@a.reads.csv", "@b.reads.csv"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    for (std::string& arg : args) arg = inFolder(arg);
    const Outcome outcome = RunTool(args);
    EXPECT_EQ(outcome.status, kNothingWritten);
    EXPECT_EQ(outcome.err, inFolder(expected) + "\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadBytes(dir.File("vintok.ini")), ReadBytes(kExamples + "vintok.ini"));
    EXPECT_EQ(ReadBytes(dir.File("start.csv")), ReadBytes(kExamples + "start-list.csv"));
    EXPECT_EQ(ReadBytes(dir.File("a.reads.csv")), ReadBytes(kExamples + "station1.reads.csv"));
    EXPECT_EQ(ReadBytes(dir.File("b.reads.csv")), ReadBytes(kExamples + "station2.reads.csv"));
    EXPECT_FALSE(Exists(dir.File("out.x")));
  }
}

// 12's own read, then 1's fob read again and typed as 12.
std::string ArchiveWithAnotherRunnersFob() {
  const std::string station1 = ReadBytes(kExamples + "station1.reads.csv");
  const size_t header = station1.find("\r\n") + 2;
  std::string read = station1.substr(header, station1.find("\r\n", header) + 2 - header);
  read.replace(0, 19, "2012-06-19 12:30:00");
  read.replace(read.find(",1,101,"), 7, ",12,101,");
  return station1.substr(0, header) + read;
}

TEST(ResultsToolTest, AStartNumberReadWithAnotherFobNeedsADecision) {
  TempDir dir;
  WriteBytes(dir.File("c.reads.csv"), ArchiveWithAnotherRunnersFob());
  std::vector<std::string> args = SampleArgs("start-list.xml", dir.File("results.xml"));
  args.push_back(dir.File("c.reads.csv"));
  const Outcome outcome = RunTool(args);
  EXPECT_EQ(outcome.status, kNeedsDecision);
  const std::string decision =
      "Start number 12 (Eva Gale, W21) was read with different fobs and a fob other than the "
      "start list's card 0C5A3E1100000112; the result is held until a correction names the read "
      "that counts:\n"
      "  fob 112 (0C5A3E1100000112), read 2012-06-19 11:20:30 (station1.reads.csv line 8)\n"
      "  fob 101 (0C5A3E1100000101), read 2012-06-19 12:30:00 (c.reads.csv line 2)\n";
  EXPECT_NE(outcome.err.find("vintok-results: Results that need a decision:\n  " +
                             std::regex_replace(decision, std::regex("\n  "), "\n    ")),
            std::string::npos)
      << outcome.err;
  // Held without a position, shown as the latest read has it.
  EXPECT_NE(outcome.out.find("   2    13  Mia Hale  Fox Hunters           2   1:26:00\n"
                             "        12  Eva Gale  Radio Club North      4   1:32:10  Conflict\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("\nResults that need a decision\n" + decision), std::string::npos)
      << outcome.out;
  const std::string document = ReadBytes(dir.File("results.xml"));
  EXPECT_EQ(IofSchema().Faults(document), std::vector<std::string>{});
  EXPECT_NE(document.find("<BibNumber>12</BibNumber>"), std::string::npos);
}

TEST(ResultsToolTest, CorrectionsDecideAConflictAndShowInTheRankingAndTheResultList) {
  TempDir dir;
  WriteBytes(dir.File("c.reads.csv"), ArchiveWithAnotherRunnersFob());
  WriteBytes(dir.File("corrections.txt"),
             "\xEF\xBB\xBF# Decided at 13:00\r\n"
             "12 Counts 0C5A3E1100000112\r\n"
             "2 Disqualified Crossed the out-of-bounds area\r\n"
             "23 DidNotStart\r\n");
  std::vector<std::string> args = SampleArgs("start-list.xml", dir.File("results.xml"));
  args.insert(args.end(), {dir.File("c.reads.csv"), "--corrections", dir.File("corrections.txt")});
  const Outcome outcome = RunTool(args);
  EXPECT_EQ(outcome.status, kReadsLeftOut) << outcome.err;  // 99 is still not in the start list
  for (const char* line :
       {"   1     1  Tom Alder  Radio Club North      5   1:32:10\n"
        "   2     3  Jan Cedar  Radio Club North      4   1:06:00\n",
        "         2  Max Birch  Fox Hunters           5   1:32:10  Disqualified\n",
        "   2    12  Eva Gale  Radio Club North      3   1:08:00\n",
        "        23  Jon Lee  ARDF Team South                    DidNotStart\n",
        "\nCorrections\n"
        "Start number 2 (Max Birch, M21): disqualified: Crossed the out-of-bounds area "
        "(corrections.txt line 3)\n"
        "Start number 12 (Eva Gale, W21): the read of fob 0C5A3E1100000112 counts "
        "(corrections.txt line 2)\n"
        "  not counted: fob 101 (0C5A3E1100000101), read 2012-06-19 12:30:00 (c.reads.csv line "
        "2)\n"
        "Start number 23 (Jon Lee, M60): did not start (corrections.txt line 4)\n"})
    EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
  const std::string document = ReadBytes(dir.File("results.xml"));
  EXPECT_EQ(IofSchema().Faults(document), std::vector<std::string>{});
  EXPECT_NE(document.find("        <Status>Disqualified</Status>\n"), std::string::npos);
}

TEST(ResultsToolTest, ABadCorrectionsFileWritesNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {"12 Finish 11:50\r\n77 DidNotStart\r\n",
       "vintok-results: @corrections.txt: line 2: start number 77 is not in the start list\n"},
      // Well-formed, but the reads leave it nothing to apply to.
      {"23 Finish 11:50\r\n",
       "vintok-results: corrections.txt line 1: start number 23 has no read\n"},
  };
  for (const auto& [corrections, expected] : cases) {
    TempDir dir;
    WriteBytes(dir.File("corrections.txt"), corrections);
    std::vector<std::string> args = SampleArgs("start-list.csv", dir.File("results.xml"));
    args.insert(args.end(),
                {"--corrections", dir.File("corrections.txt"), "--text", dir.File("ranking.txt")});
    const Outcome outcome = RunTool(args);
    EXPECT_EQ(outcome.status, kNothingWritten);
    std::string message = expected;
    if (message.find('@') != std::string::npos) message.replace(message.find('@'), 1, dir.Dir());
    EXPECT_EQ(outcome.err, message);
    EXPECT_FALSE(Exists(dir.File("results.xml")));
    EXPECT_FALSE(Exists(dir.File("ranking.txt")));
  }
}

// A disk whose flush fails after the new bytes are written.
class FailingSyncDisk : public testing::ForwardingFileSystem {
 public:
  std::unique_ptr<disk::File> Open(const std::string& path, disk::OpenMode mode,
                                   std::error_code& error) override {
    auto file = ForwardingFileSystem::Open(path, mode, error);
    if (!file || mode == disk::OpenMode::Read) return file;
    struct NoSync : testing::ForwardingFile {
      using ForwardingFile::ForwardingFile;
      std::error_code Sync() override { return std::make_error_code(std::errc::io_error); }
    };
    return std::make_unique<NoSync>(std::move(file));
  }
};

TEST(ResultsToolTest, TheOldDocumentStaysWholeUntilTheNewOneIsOnTheDisk) {
  TempDir dir;
  const std::string xml = dir.File("results.xml");
  WriteBytes(xml, "the previous document");
  FailingSyncDisk failing;
  Outcome outcome = RunTool(SampleArgs("start-list.csv", xml), failing);
  EXPECT_EQ(outcome.status, kNothingWritten);
  EXPECT_NE(outcome.err.find("vintok-results: Unable to write to " + xml + ": "), std::string::npos)
      << outcome.err;
  EXPECT_EQ(ReadBytes(xml), "the previous document");
  EXPECT_FALSE(Exists(xml + ".new"));

  outcome = RunTool(SampleArgs("start-list.csv", xml));
  EXPECT_EQ(outcome.status, kReadsLeftOut);
  EXPECT_EQ(ReadBytes(xml), ReadBytes(kExpected + "sample_result_list.xml"));
}

TEST(ResultsToolTest, AMalformedArchiveLineIsNamedAndTheOtherReadsCount) {
  TempDir dir;
  std::string archive = ReadBytes(kExamples + "station1.reads.csv");
  const size_t third = archive.find("\r\n", archive.find("\r\n", archive.find("\r\n") + 2) + 2);
  archive.insert(third + 2, "2012-06-19 11:00:00,current,6,106,0\r\n");
  WriteBytes(dir.File("a.reads.csv"), archive);
  const Outcome outcome = RunTool({"--ini", kExamples + "vintok.ini", "--start-list",
                                   kExamples + "start-list.csv", dir.File("a.reads.csv")});
  EXPECT_EQ(outcome.status, kReadsLeftOut);
  EXPECT_TRUE(outcome.err.starts_with(dir.File("a.reads.csv") + ":4: ")) << outcome.err;
  EXPECT_NE(outcome.err.find("vintok-results: 9 reads from 1 archive: 9 competitors with a "
                             "result; 0 replaced by a later read, 0 found twice, 0 not in the "
                             "start list; 1 left out in all, named above\n"),
            std::string::npos)
      << outcome.err;
}

// A station PC's clock steps back between two reads of start number 12:
// within one archive the later line counts, across stations the later UTC
// time; the ResultList says the same.
class ClockStepTest
    : public ::testing::TestWithParam<std::tuple<testing::ClockStep, bool /*two stations*/>> {};

TEST_P(ClockStepTest, TheLaterReadCountsWhateverThePcTimeSays) {
  const auto& [step, twoStations] = GetParam();
  const testing::ClockStepArchives archives = testing::ArchivesOf(step, twoStations);
  TempDir dir;
  std::vector<std::string> args{"--ini",
                                kExamples + "vintok.ini",
                                "--start-list",
                                kExamples + "start-list.csv",
                                "--xml",
                                dir.File("results.xml"),
                                dir.File("station1.reads.csv")};
  WriteBytes(dir.File("station1.reads.csv"), archives.station1);
  if (!archives.station2.empty()) {
    WriteBytes(dir.File("station2.reads.csv"), archives.station2);
    args.push_back(dir.File("station2.reads.csv"));
  }
  const Outcome outcome = RunTool(args);
  EXPECT_EQ(outcome.status, kAllCounted) << outcome.err;
  testing::ExpectSecondReadCounts(step, archives, outcome.out, "station1.reads.csv",
                                  "station2.reads.csv");
  const std::string xml = ReadBytes(dir.File("results.xml"));
  EXPECT_NE(xml.find("<Time>4080</Time>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Status>OK</Status>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("MissingPunch"), std::string::npos) << xml;
}

INSTANTIATE_TEST_SUITE_P(Steps, ClockStepTest,
                         ::testing::Combine(::testing::ValuesIn(testing::kClockSteps),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "TwoStations" : "OneArchive");
                         });

TEST(ResultsToolTest, HelpTellsTheOptionsAndStatuses) {
  const Outcome outcome = RunTool({"--help"});
  EXPECT_EQ(outcome.status, kAllCounted);
  EXPECT_TRUE(outcome.out.starts_with("Usage: vintok-results --ini FILE --start-list FILE"));
  EXPECT_NE(outcome.out.find("Exit status: 0 every read counted;"), std::string::npos);
}

}  // namespace
}  // namespace vintok::results
