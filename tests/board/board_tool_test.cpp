// vintok-board's command line: what it says when it cannot start.

#include "board/board_tool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "board/board_server.h"
#include "test_files.h"

namespace vintok::board {
namespace {

const std::string kIni = std::string(VINTOK_TEST_DATA_DIR) + "/ini/worked_example.ini";

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunBoardTool(args, out, err, [] { return true; });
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
  EXPECT_TRUE(
      help.out.starts_with("Usage: vintok-board ARCHIVE --ini FILE [--listen ADDRESS:PORT]\n"));
}

TEST(BoardToolTest, WhatStopsItFromServingIsNamed) {
  testing::TempDir dir;
  const std::string archive = dir.File("ibutton.reads.csv");
  BoardServer taken("127.0.0.1", 0, ServerLimits{}, std::make_shared<Snapshot>());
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
  };
  for (const auto& [args, message] : cases) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, kNothingDone);
    EXPECT_EQ(run.err, message);
  }
}

TEST(BoardToolTest, ServesAnArchiveThatIsNotThereYetAndNamesItsAddress) {
  testing::TempDir dir;
  const ToolRun run =
      RunTool({dir.File("ibutton.reads.csv"), "--ini", kIni, "--listen", "127.0.0.1:0"});
  EXPECT_EQ(run.status, kStopped);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("vintok-board: serving " + dir.File("ibutton.reads.csv") +
                                  "; open on a phone or a laptop:\n  http://127.0.0.1:"))
      << run.out;
  EXPECT_TRUE(
      run.out.ends_with("/\nand on a big screen the same address followed by ?view=screen\n"));
}

}  // namespace
}  // namespace vintok::board
