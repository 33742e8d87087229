// vintok-board's command line: what it says when it cannot start.

#include "vintok-board/board_tool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "test_files.h"
#include "vintok-board/board_server.h"
#include "vintok-results/results_tool.h"

namespace vintok::board {
namespace {

const std::string kIni = std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini";
const std::string kExamples = std::string(VINTOK_TEST_DATA_DIR) + "/../../examples/";

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  disk::DiskFileSystem disk;
  testing::FixedClock clock;
  const int status = RunBoardTool(
      args, out, err, [] { return true; }, disk, clock);
  return {status, out.str(), err.str()};
}

TEST(BoardToolTest, WrongArgumentsAreNamedWithTheUsage) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no archive given"},
      {{"a.csv"}, "no event file given (--ini FILE)"},
      {{"a.csv", "--ini"}, "--ini needs a value"},
      {{"a.csv", "--ini", "x", "--ini", "y"}, "--ini given twice"},
      {{"a.csv", "b.csv", "--ini", "x"}, "one archive at a time (a.csv, b.csv)"},
      {{"a.csv", "--ini", "x", "--port", "1"}, "unknown option --port"},
      {{"a.csv", "--ini", "x", "--listen", "y", "--listen", "z"}, "--listen given twice"},
      {{"a.csv", "--ini", "x", "--classes", "c.ini"},
       "class rules need the start list that names the classes (--start-list FILE)"},
      {{"a.csv", "--ini", "x", "--corrections", "c.txt"},
       "corrections need the start list that names the competitors (--start-list FILE)"},
      {{"a.csv", "--ini", "x", "--hub", "dbname=event"},
       "--hub shows every station in the hub; no archive with it"},
  };
  for (const auto& [args, problem] : cases) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, kNothingDone);
    EXPECT_TRUE(run.err.starts_with("vintok-board: " + problem + "\n\nUsage: vintok-board ARCHIVE"))
        << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.status, kStopped);
  EXPECT_TRUE(help.out.starts_with(
      "Usage: vintok-board ARCHIVE --ini FILE [--start-list FILE [--classes FILE]\n"
      "                    [--corrections FILE]] [--listen ADDRESS:PORT]\n"));
}

TEST(BoardToolTest, WhatStopsItFromServingIsNamed) {
  testing::TempDir dir;
  const std::string archive = dir.File("ibutton.reads.csv");
  const testing::FixedClock clock;
  BoardServer taken("127.0.0.1", 0, ServerLimits{}, std::make_shared<Snapshot>(), clock);
  const std::string port = std::to_string(taken.Port());
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{archive, "--ini", kIni, "--listen", "127.0.0.1:http"},
       "vintok-board: --listen 127.0.0.1:http: not ADDRESS:PORT\n"},
      {{archive, "--ini", kIni, "--listen", "127.0.0.1:65536"},
       "vintok-board: --listen 127.0.0.1:65536: not ADDRESS:PORT\n"},
      {{archive, "--ini", dir.File("none.ini")},
       "vintok-board: " + dir.File("none.ini") + ": no such event file\n"},
      {{archive, "--ini", kIni, "--listen", "127.0.0.1:" + port},
       "vintok-board: 127.0.0.1:" + port +
           ": cannot listen there (in use, or not an address of this computer)\n"},
      // A hub that cannot be reached at the start is named at once.
      {{"--hub", "host=" + dir.File("no-hub") + " port=1", "--ini", kIni},
       "vintok-board: the hub does not answer: connection to server on socket \"" +
           dir.File("no-hub") +
           "/.s.PGSQL.1\" failed: No such file or directory Is the server running locally and "
           "accepting connections on that socket?\n"},
  };
  for (const auto& [args, message] : cases) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, kNothingDone);
    EXPECT_EQ(run.err, message);
  }
}

// A start list or class rules that cannot be used stop the board as they
// stop vintok-results, with the same words.
TEST(BoardToolTest, ABadStartListOrClassRulesFileIsNamedAsTheResultsToolNamesIt) {
  struct BadFile {
    const char* option;
    std::string bytes;    // none: the file is not there
    std::string message;  // after the file's path
  };
  const std::string kXmlHead =
      "<StartList xmlns=\"http://www.orienteering.org/datastandard/3.0\">\n";
  const BadFile cases[] = {
      {"--start-list", "", ": no such file"},
      {"--start-list", "No;Family;Given;Club;Class\n1;Alder;Tom;N\n",
       ": line 2: 4 fields where the header has 5"},
      {"--start-list", "No;Family;Given;Club;Class\n1;Alder;Tom;N;M21\n1;Birch;Max;S;M21\n",
       ": start number 1 is given twice: line 2 (Alder, Tom) and line 3 (Birch, Max)"},
      {"--start-list", kXmlHead + "<ClassStart>\n</StartList>\n",
       ": line 3: Opening and ending tag mismatch: ClassStart line 2 and StartList"},
      {"--classes", "[M21]\nTime = 90\n", ": line 2: unknown key \"Time\" (Foxes or TimeLimit)"},
      {"--classes", "[M21]\nFoxes = 1, 6\n",
       ": line 2: fox 6 of class M21 is not a fox of the event file"},
      {"--classes", "[M21]\nFoxes = 1\n[m60]\nTimeLimit = 90\n",
       ": line 3: class m60 is not in the start list (its classes: M21, W21, M60)"},
      {"--start-list", "Startnummer;Klasse;Name;Vorname;Verein\n1;M21;Alder;Tom;X\n",
       ": line 1: unknown column \"Startnummer\"; the first line names the columns, e.g. "
       "\"Start number;Family name;Given name;Club;Class;Country\" (the README lists every "
       "header name)"},
  };
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.bytes);
    testing::TempDir dir;
    const std::string archive = dir.File("ibutton.reads.csv");
    const std::string startList = dir.File("start.csv"), file = dir.File("bad.txt");
    testing::WriteBytes(archive, testing::ReadBytes(kExamples + "station1.reads.csv"));
    testing::WriteBytes(startList, testing::ReadBytes(kExamples + "start-list.csv"));
    if (!bad.bytes.empty()) testing::WriteBytes(file, bad.bytes);
    const bool isStartList = std::string(bad.option) == "--start-list";
    std::vector<std::string> args = {"--ini", kExamples + "vintok.ini", "--start-list",
                                     isStartList ? file : startList};
    if (!isStartList) args.insert(args.end(), {"--classes", file});

    std::ostringstream out, err;
    disk::DiskFileSystem disk;
    std::vector<std::string> resultsArgs = args;
    resultsArgs.push_back(archive);
    testing::FixedClock clock;
    results::RunResultsTool(resultsArgs, out, err, disk, clock);
    EXPECT_EQ(err.str(), "vintok-results: " + file + bad.message + "\n");

    args.insert(args.begin(), archive);
    args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, kNothingDone);
    EXPECT_EQ(run.err, "vintok-board: " + file + bad.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

// An archive not there yet is waited for, and said so at once: a path typed
// wrong is not mistaken for a quiet finish.
TEST(BoardToolTest, ServesAnArchiveThatIsNotThereYetNamingItAndItsAddress) {
  testing::TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("ibutton.reads.csv"),
       "vintok-board: waiting for " + dir.File("ibutton.reads.csv") + " to appear\n"},
      {dir.File("no/ibutton.reads.csv"),
       "vintok-board: waiting for " + dir.File("no/ibutton.reads.csv") + " to appear (its folder " +
           dir.File("no") + " does not exist)\n"},
  };
  for (const auto& [archive, told] : cases) {
    const ToolRun run = RunTool({archive, "--ini", kIni, "--listen", "127.0.0.1:0"});
    EXPECT_EQ(run.status, kStopped);
    EXPECT_EQ(run.err, told);
    EXPECT_TRUE(run.out.starts_with("vintok-board: serving " + archive +
                                    "; open on a phone or a laptop:\n  http://127.0.0.1:"))
        << run.out;
    EXPECT_TRUE(
        run.out.ends_with("/\nand on a big screen the same address followed by ?view=screen\n"));
  }
}

}  // namespace
}  // namespace vintok::board
