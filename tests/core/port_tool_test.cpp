// vintok-port in-process: what it lists, what a test read says, and that the
// port it saves is the one the reader then takes.

#include "vintok-port/port_tool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "disk/disk_file_system.h"
#include "file_bytes.h"
#include "fixed_clock.h"
#include "ibutton/default_port.h"
#include "ibutton/saved_port.h"
#include "test_files.h"

namespace vintok::port_tool {
namespace {

const std::string kFobs = std::string(VINTOK_TEST_DATA_DIR) + "/fobs/";

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

struct ToolRig {
  ToolRig() : path(ibutton::SavedPortPath("", dir.File("home"))) {}

  ToolRun operator()(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    PortToolContext context{.files = disk,
                            .clock = clock,
                            .savedPortPath = path,
                            .findAdapters = [this] { return found; },
                            .variableSet = variableSet};
    const int status = RunPortTool(args, out, err, context);
    return {status, out.str(), err.str()};
  }

  vintok::testing::TempDir dir;
  disk::DiskFileSystem disk;
  vintok::testing::FixedClock clock;
  std::string path;
  std::vector<ibutton::FoundAdapter> found;
  bool variableSet = false;
};

TEST(PortTool, ListsTheAdaptersAndTheSavedPort) {
  ToolRig tool;
  tool.found = {{"usb:1-5", "DS2490 USB adapter"}, {"w1:1", "the kernel's 1-Wire bus master 1"}};
  ToolRun run = tool({});
  EXPECT_EQ(run.status, kDone);
  EXPECT_EQ(run.out,
            "usb:1-5  DS2490 USB adapter\n"
            "w1:1     the kernel's 1-Wire bus master 1\n"
            "No saved port: the reader takes the adapter plugged in.\n");
  EXPECT_EQ(run.err, "");

  tool.found.clear();
  tool.variableSet = true;
  ASSERT_FALSE(ibutton::SavePort(tool.disk, tool.path, "usb:1-5"));
  run = tool({"list"});
  EXPECT_EQ(run.status, kNotFound);
  EXPECT_EQ(run.out, "No 1-Wire adapter found.\nSaved port: usb:1-5 (" + tool.path +
                         ")\nONEWIRE_DEFAULT_PORT is set here, and the reader takes it instead.\n");
}

// The port saved is the reader's, as a line of its own; forget removes it.
TEST(PortTool, SavesThePortTheReaderThenTakes) {
  ToolRig tool;
  const std::string port = "sim:" + kFobs + "worked-example.txt";
  ToolRun run = tool({"save", port});
  EXPECT_EQ(run.status, kDone);
  EXPECT_EQ(run.out, "Saved " + port + " in " + tool.path +
                         "; the reader uses it when ONEWIRE_DEFAULT_PORT is not set.\n");
  EXPECT_EQ(vintok::testing::ReadBytes(tool.path), port + "\n");

  ibutton::PortSources sources;
  sources.savedPortPath = tool.path;
  const std::unique_ptr<ibutton::OneWirePort> chosen =
      ibutton::ChoosePort(sources, tool.disk, tool.clock);
  EXPECT_EQ(chosen->Version(), "simulated 1-Wire port 1.0 (" + kFobs + "worked-example.txt)");

  run = tool({"forget"});
  EXPECT_EQ(run.status, kDone);
  EXPECT_EQ(run.out, "The saved port is gone; the reader takes the adapter plugged in.\n");
  EXPECT_FALSE(vintok::testing::Exists(tool.path));
  EXPECT_EQ(tool({"forget"}).out, "No saved port.\n");
}

TEST(PortTool, TestReadsTheFobAsTheReaderDoes) {
  ToolRig tool;
  const struct {
    const char* fob;
    int status;
    const char* before;  // the text before and after the port
    const char* after;
  } cases[] = {
      {"worked-example.txt", kDone, "Fob 890092119094460539 read and verified on ", ".\n"},
      {"no-such-fob.txt", kNotFound, "The adapter ", " answers; no fob lies on its reader.\n"},
      {"never-agrees.txt", kNotFound, "The adapter ",
       " answers; the fob 117854198248699656 did not read the same twice (READ FAILED, TRY "
       "AGAIN).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fob);
    const std::string port = "sim:" + kFobs + c.fob;
    const ToolRun run = tool({"test", port});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.before + port + c.after);
  }
  const ToolRun unknown = tool({"test", "usb:1-77"});
  EXPECT_EQ(unknown.out, "No adapter usb:1-77 plugged in.\n");
  EXPECT_EQ(unknown.status, kNotFound);
}

TEST(PortTool, RefusesWhatItCannotDo) {
  ToolRig tool;
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"save", "usb:x"},
       "vintok-port: usb:x is not a port (usb:, usb:BUS-ADDRESS, w1, w1:N, serial:PATH or "
       "sim:PATH)\n"},
      {{"test", "COM1"},
       "vintok-port: COM1 is not a port (usb:, usb:BUS-ADDRESS, w1, w1:N, serial:PATH or "
       "sim:PATH)\n"},
      {{"save"}, "vintok-port: save takes one PORT\nTry vintok-port --help\n"},
      {{"list", "usb:"}, "vintok-port: list takes nothing more\nTry vintok-port --help\n"},
      {{"choose"}, "vintok-port: unknown command choose\nTry vintok-port --help\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = tool(c.args);
    EXPECT_EQ(run.status, kNothingDone);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // A file where the configuration folder should be.
  ASSERT_FALSE(disk::ReplaceWholeFile(tool.disk, tool.dir.File("home"), "x"));
  const ToolRun run = tool({"save", "usb:"});
  EXPECT_EQ(run.status, kNothingDone);
  EXPECT_TRUE(run.err.starts_with("vintok-port: cannot write " + tool.path + ": ")) << run.err;
  EXPECT_EQ(tool({"--help"}).out.substr(0, 26), "Usage: vintok-port [list]\n");
}

}  // namespace
}  // namespace vintok::port_tool
