// Where the reader's port comes from outside Windows: the environment
// variable, the port vintok-port saved, the adapters plugged in.

#include "ibutton/default_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "ibutton/saved_port.h"
#include "test_files.h"

namespace vintok::ibutton {
namespace {

const std::string kFobs = std::string(VINTOK_TEST_DATA_DIR) + "/fobs/";

TEST(SavedPortPath, FollowsXdgConfigHome) {
  EXPECT_EQ(SavedPortPath("/etc/xdg/ana", "/home/ana"), "/etc/xdg/ana/vintok32/port");
  EXPECT_EQ(SavedPortPath("/cfg/", "/home/ana"), "/cfg/vintok32/port");
  EXPECT_EQ(SavedPortPath("", "/home/ana"), "/home/ana/.config/vintok32/port");
  // A relative XDG_CONFIG_HOME is to be ignored.
  EXPECT_EQ(SavedPortPath("cfg", "/home/ana"), "/home/ana/.config/vintok32/port");
  EXPECT_EQ(SavedPortPath("", ""), "");
}

// Which port the reader gets, named by the simulated port's fob file, and
// what it says on standard error.
TEST(ChoosePort, TakesTheFirstSourceThatGivesAPort) {
  const std::string variable = "sim:" + kFobs + "agree.txt";
  const std::string saved = "sim:" + kFobs + "worked-example.txt";
  const std::string first = "sim:" + kFobs + "settles-first.txt";
  const std::string second = "sim:" + kFobs + "settles-second.txt";
  const std::vector<FoundAdapter> one = {{first, "simulated"}};
  const std::vector<FoundAdapter> two = {{first, "simulated"}, {second, "simulated"}};
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::string> savedFile;  // the saved port file's bytes; nullopt: no file
    std::vector<FoundAdapter> found;
    std::optional<std::string> chosen;  // the fob file of the port; nullopt: no port
    std::vector<std::string> told;      // with PATH for the saved port's file
  };
  const Case cases[] = {
      {"the variable wins", variable, saved + "\n", two, variable, {}},
      {"set but empty, no port", std::string(), saved + "\n", two, std::nullopt, {}},
      {"the saved port", std::nullopt, saved + "\n", two, saved, {}},
      {"saved without a line end", std::nullopt, saved, two, saved, {}},
      {"saved but unknown",
       std::nullopt,
       "nowhere:1\n",
       two,
       std::nullopt,
       {"the saved port nowhere:1 (PATH) is not there: plug the adapter in, or choose another "
        "with vintok-port"}},
      {"one adapter",
       std::nullopt,
       std::nullopt,
       one,
       first,
       {"reading on " + first + " (simulated), the one adapter found; vintok-port saves a choice"}},
      {"an empty file is nothing saved",
       std::nullopt,
       "\n",
       one,
       first,
       {"reading on " + first + " (simulated), the one adapter found; vintok-port saves a choice"}},
      {"two adapters",
       std::nullopt,
       std::nullopt,
       two,
       first,
       {"2 adapters found (" + first + ", " + second + "); reading on " + first +
        "; vintok-port saves a choice"}},
      {"none",
       std::nullopt,
       std::nullopt,
       {},
       std::nullopt,
       {"no 1-Wire adapter found; plug one in, or choose the port with vintok-port"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vintok::testing::TempDir dir;
    disk::DiskFileSystem disk;
    const std::string path = SavedPortPath("", dir.File("home"));
    if (c.savedFile) {
      ASSERT_FALSE(SavePort(disk, path, "x"));
      ASSERT_FALSE(disk::ReplaceWholeFile(disk, path, *c.savedFile));
    }
    std::vector<std::string> told;
    PortSources sources{.variable = c.variable,
                        .savedPortPath = path,
                        .findAdapters = [&] { return c.found; },
                        .report = [&](const std::string& text) { told.push_back(text); }};
    vintok::testing::FixedClock clock;
    const std::unique_ptr<OneWirePort> port = ChoosePort(sources, disk, clock);
    if (c.chosen) {
      EXPECT_TRUE(port->DefaultPort().has_value());
      EXPECT_EQ(port->Version(), "simulated 1-Wire port 1.0 (" + c.chosen->substr(4) + ")");
    } else {
      EXPECT_EQ(port->DefaultPort(), std::nullopt);
    }
    std::vector<std::string> expected;
    for (std::string text : c.told) {
      if (const size_t at = text.find("PATH"); at != std::string::npos) text.replace(at, 4, path);
      expected.push_back(text);
    }
    EXPECT_EQ(told, expected);
  }
}

}  // namespace
}  // namespace vintok::ibutton
