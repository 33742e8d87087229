// vintok-replay against the real read flow: the reads are made through the
// read handler on the simulated port, which writes the run log, the export
// file and the archive; the replay of that archive must give the same files
// with the same event file, and the corrected results with a corrected one.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "config/config_loader.h"
#include "disk/disk_file_system.h"
#include "edition_names.h"
#include "forwarding_file_system.h"
#include "ibutton/simulated_port.h"
#include "plain_read_view.h"
#include "readflow/read_handler.h"
#include "readout/readout_archive.h"
#include "test_files.h"
#include "vintok-replay/replay_tool.h"

namespace vintok::replay {
namespace {

using vintok::testing::Exists;
using vintok::testing::FixedClock;
using vintok::testing::PlainView;
using vintok::testing::ReadBytes;
using vintok::testing::TempDir;
namespace fs = std::filesystem;

std::string Data(const std::string& name) { return std::string(VINTOK_TEST_DATA_DIR) + "/" + name; }

const std::string kRightIni = Data("ini/worked_example.ini");
const std::string kWrongIni = Data("replay/wrong_date.ini");  // the day before the event

// One read as the operator makes it.
struct OperatorRead {
  const char* fob;     // file under tests/data
  const char* number;  // start and fob number
  readout::OverrideInput override;
};

// The report's paths: clean, start error with the finish fallback, the finish
// fallback alone, the override switched on, override texts with the switch
// off (the earlier edition has no switch and applies them), a fob without a
// punch in the window; all at UTC+2.
const OperatorRead kReads[] = {
    {"fobs/worked-example.txt", "12", {}},
    {"fobs/late-start-no-finish.txt", "7", {}},
    {"replay/no-finish.txt", "21", {}},
    {"fobs/worked-example.txt", "13", {"08", "30", true}},
    {"fobs/worked-example.txt", "14", {"09", "15", false}},
    {"replay/stale.txt", "30", {}},
};

// The program directory of a window program with the event file `ini`, where
// the reads are made.
class Finish {
 public:
  Finish(const std::string& ini, Edition edition) : edition_(edition) {
    fs::copy_file(ini, dir_.File("vintok.ini"));
    try {
      config::LoadEventConfig(event_, dir_.Dir(), clock_, edition, disk_);
    } catch (const std::runtime_error&) {
      ADD_FAILURE() << "the event file did not load";
    }
  }

  // Reads the fob; returns what the error box would tell.
  std::string Read(const OperatorRead& read) {
    ibutton::SimulatedPort port(Data(read.fob), disk_);
    ibutton::PunchMemoryReader reader(port, clock_, edition_, ibutton::SimulatedPort::kPort);
    readflow::ReadHandler handler(reader, disk_, edition_, clock_);
    PlainView view;
    view.startNum = view.fobNum = read.number;
    view.override = read.override;
    return handler.Read(view, event_).Message();
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  Edition edition_;
  TempDir dir_;
  FixedClock clock_;
  config::EventConfig event_;
  disk::DiskFileSystem disk_;
};

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun RunTool(const std::vector<std::string>& args, disk::FileSystem* files = nullptr) {
  std::ostringstream out, err;
  ToolRun run;
  disk::DiskFileSystem disk;
  FixedClock clock;
  run.status = RunReplayTool(args, out, err, files != nullptr ? *files : disk, clock);
  run.out = out.str();
  run.err = err.str();
  return run;
}

class ReplayTest : public ::testing::TestWithParam<Edition> {
 protected:
  TempDir out;
};

INSTANTIATE_TEST_SUITE_P(Edition, ReplayTest, ::testing::ValuesIn(kEditions),
                         vintok::testing::EditionTestName);

TEST_P(ReplayTest, SameEventFileGivesTheWindowProgramsFilesByteForByte) {
  Finish finish(kRightIni, GetParam());
  for (const OperatorRead& read : kReads) ASSERT_EQ(finish.Read(read), "");

  const ToolRun run = RunTool({finish.File("ibutton.reads.csv"), "--ini", finish.File("vintok.ini"),
                               "--out", out.File("replayed")});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, kAllReplayed);
  ASSERT_TRUE(Exists(finish.File("ibutton.kor")));
  EXPECT_EQ(ReadBytes(out.File("replayed/ibutton.log")), ReadBytes(finish.File("ibutton.log")));
  EXPECT_EQ(ReadBytes(out.File("replayed/ibutton.kor")), ReadBytes(finish.File("ibutton.kor")));
  EXPECT_EQ(run.out,
            "Replayed " + finish.File("ibutton.reads.csv") + " with " + finish.File("vintok.ini") +
                "\n  reads:       6\n  exported:    2\n  with errors: 4\n  skipped:     0\n"
                "Run log: " +
                out.File("replayed/ibutton.log") +
                "\nExport:  " + out.File("replayed/ibutton.kor") + "\n");
}

TEST_P(ReplayTest, CorrectedEventFileExportsTheWronglyDatedReadsAndListsExactlyThem) {
  Finish wrong(kWrongIni, GetParam());
  Finish right(kRightIni, GetParam());
  for (const OperatorRead& read : kReads) {
    ASSERT_EQ(wrong.Read(read), "");
    ASSERT_EQ(right.Read(read), "");
  }
  ASSERT_FALSE(Exists(wrong.File("ibutton.kor"))) << "the wrong day exported something";

  const std::string archive = wrong.File("ibutton.reads.csv");
  const ToolRun run =
      RunTool({archive, "--ini", kRightIni, "--out", out.Dir(), "--changes", kWrongIni});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, kAllReplayed);
  // What the window program would have written with the right event file.
  EXPECT_EQ(ReadBytes(out.File("ibutton.kor")), ReadBytes(right.File("ibutton.kor")));
  EXPECT_EQ(ReadBytes(out.File("ibutton.log")), ReadBytes(right.File("ibutton.log")));

  // Every read but the stale fob's changes; the two clean ones become
  // exportable, the others keep errors of their own (a late start, the
  // override before the opening, no finish punch).
  const bool current = GetParam() == Edition::Current;
  const std::string startError = current ? "**Start Punch ERROR**" : "**Start Punch Error**";
  const std::string finishError = current ? "**Finish Punch ERROR**" : "**No Finish Punch**";
  const std::string both = startError + " " + finishError;
  EXPECT_EQ(run.out,
            "Reads whose result changes from " + kWrongIni + " to " + kRightIni + ":\n" +
                "line  start  fob  foxes found  run time          errors\n"
                "2     12     12   -1 -> 3      240:00 -> 52:05   " +
                both +
                " -> none\n"
                "3     7      7    -1 -> 0      240:00 -> 240:00  " +
                both + " -> " + both +
                "\n"
                "4     21     21   -1 -> 2      240:00 -> 240:00  " +
                both + " -> " + finishError +
                "\n"
                "5     13     13   -1 -> 2      240:00 -> 142:05  " +
                both + " -> " + startError +
                "\n"
                "6     14     14   -1 -> 3      240:00 -> " +
                (current ? "52:05 " : "97:05 ") + "  " + both +
                " -> none\n"
                "2 reads become exportable.\n\n"
                "Replayed " +
                archive + " with " + kRightIni +
                "\n  reads:       6\n  exported:    2\n  with errors: 4\n  skipped:     0\n"
                "Run log: " +
                out.File("ibutton.log") + "\nExport:  " + out.File("ibutton.kor") + "\n");
}

TEST(Replay, NeverOverwritesAnOutputFile) {
  Finish finish(kRightIni, Edition::Current);
  ASSERT_EQ(finish.Read(kReads[0]), "");
  TempDir out;
  vintok::testing::WriteBytes(out.File("ibutton.kor"), "results of another event\r\n");

  const ToolRun run =
      RunTool({finish.File("ibutton.reads.csv"), "--ini", kRightIni, "--out", out.Dir()});
  EXPECT_EQ(run.status, kNothingDone);
  EXPECT_EQ(run.err, "vintok-replay: " + out.File("ibutton.kor") +
                         " exists already; nothing written (a replay never overwrites)\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadBytes(out.File("ibutton.kor")), "results of another event\r\n");
  EXPECT_FALSE(Exists(out.File("ibutton.log")));
}

// A disk that fails one output file: the disk fills within its first
// write, or its first flush fails; removing files can be refused.
class FailingOutput final : public vintok::testing::ForwardingFileSystem {
 public:
  enum class Fault { Full, SyncFails };
  FailingOutput(std::string failing, Fault fault) : failing_(std::move(failing)), fault_(fault) {}
  std::error_code removeError;  // for the output files, not for their markers

  std::error_code Remove(const std::string& path) override {
    if (removeError && !path.ends_with(".pending")) return removeError;
    return ForwardingFileSystem::Remove(path);
  }

 protected:
  std::unique_ptr<disk::File> WrapFile(const std::string& path, disk::OpenMode,
                                       std::unique_ptr<disk::File> file) override {
    if (path != failing_) return file;
    return std::make_unique<Failing>(std::move(file), fault_);
  }

 private:
  class Failing final : public vintok::testing::ForwardingFile {
   public:
    Failing(std::unique_ptr<disk::File> file, Fault fault)
        : ForwardingFile(std::move(file)), fault_(fault) {}
    std::error_code Write(std::string_view bytes) override {
      if (fault_ != Fault::Full) return Inner().Write(bytes);
      if (auto error = Inner().Write(bytes.substr(0, bytes.size() / 2))) return error;
      return std::make_error_code(std::errc::no_space_on_device);
    }
    // The first flush fails; the one after the cut-back works.
    std::error_code Sync() override {
      if (fault_ == Fault::SyncFails && !failedOnce_) {
        failedOnce_ = true;
        return std::make_error_code(std::errc::io_error);
      }
      return Inner().Sync();
    }

   private:
    Fault fault_;
    bool failedOnce_ = false;
  };

  std::string failing_;
  Fault fault_;
};

// A replay whose output cannot be written says "nothing written" only when
// nothing is left in the folder, so that the next run may write there;
// where a file cannot be removed again, it names it.
TEST(Replay, FailedOutputLeavesNothingOrSaysWhatIsLeft) {
  Finish finish(kRightIni, Edition::Current);
  for (const OperatorRead& read : kReads) ASSERT_EQ(finish.Read(read), "");
  const std::string archive = finish.File("ibutton.reads.csv");
  TempDir out;
  const std::string log = out.File("o/ibutton.log"), kor = out.File("o/ibutton.kor");
  const std::string noSpace = std::make_error_code(std::errc::no_space_on_device).message();
  const std::string ioError = std::make_error_code(std::errc::io_error).message();
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  struct Case {
    const char* name;
    std::string failing;
    FailingOutput::Fault fault;
    bool removesRefused;
    std::string err;
    bool logLeft, korLeft;
  };
  const Case cases[] = {
      {"export file full, after the run log", kor, FailingOutput::Fault::Full, false,
       "vintok-replay: Unable to write to " + kor + ": " + noSpace +
           "\nvintok-replay: nothing written; " + log + " removed again\n",
       false, false},
      {"run log not flushed", log, FailingOutput::Fault::SyncFails, false,
       "vintok-replay: Unable to write to " + log + ": " + ioError +
           "\nvintok-replay: nothing written\n",
       false, false},
      {"export file full, nothing can be removed", kor, FailingOutput::Fault::Full, true,
       "vintok-replay: Unable to write to " + kor + ": " + noSpace +
           "\nvintok-replay: left behind: " + log + " (" + denied +
           ")\nvintok-replay: left behind: " + kor + " (" + denied + ")\n",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out.File("o"));
    FailingOutput files(c.failing, c.fault);
    if (c.removesRefused) files.removeError = std::make_error_code(std::errc::permission_denied);
    const ToolRun run = RunTool({archive, "--ini", kRightIni, "--out", out.File("o")}, &files);
    EXPECT_EQ(run.status, kNothingDone);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Exists(log), c.logLeft);
    EXPECT_EQ(Exists(kor), c.korLeft);
    EXPECT_FALSE(Exists(log + ".pending"));
    EXPECT_FALSE(Exists(kor + ".pending"));
    if (c.logLeft) continue;
    // The disk has room again: the next run writes both files.
    const ToolRun again = RunTool({archive, "--ini", kRightIni, "--out", out.File("o")});
    EXPECT_EQ(again.status, kAllReplayed) << again.err;
    EXPECT_EQ(ReadBytes(log), ReadBytes(finish.File("ibutton.log")));
    EXPECT_EQ(ReadBytes(kor), ReadBytes(finish.File("ibutton.kor")));
  }
}

TEST(Replay, MalformedRecordAndAnUnevaluableReadAreNamedAndTheRestReplays) {
  Finish finish(kRightIni, Edition::Current);
  ASSERT_EQ(finish.Read(kReads[0]), "");
  ASSERT_EQ(finish.Read({"fobs/worked-example.txt", "15", {"-1", "30", true}}),
            "Invalid argument to time encode");
  ASSERT_EQ(finish.Read(kReads[1]), "");
  const std::string archive = finish.File("ibutton.reads.csv");
  std::string text = ReadBytes(archive);
  const size_t secondRecord = text.find('\n', text.find('\n') + 1) + 1;
  text.insert(secondRecord, "2012-06-19 12:00:00,current,16,16,0,,,0C5A3E110000007B,1\r\n");
  vintok::testing::WriteBytes(archive, text);

  TempDir out;
  const ToolRun run = RunTool({archive, "--ini", kRightIni, "--out", out.Dir()});
  EXPECT_EQ(run.status, kSomethingSkipped);
  EXPECT_EQ(run.err, archive + ":3: 41 fields expected (40 without utc_time), 9 found\n" + archive +
                         ":4: Invalid argument to time encode (read skipped)\n");
  EXPECT_NE(
      run.out.find("  reads:       4\n  exported:    1\n  with errors: 1\n  skipped:     2\n"),
      std::string::npos)
      << run.out;
  // The two good reads, as the window program wrote them.
  EXPECT_EQ(ReadBytes(out.File("ibutton.log")), ReadBytes(finish.File("ibutton.log")));
  EXPECT_EQ(ReadBytes(out.File("ibutton.kor")), ReadBytes(finish.File("ibutton.kor")));
}

// One stray quote at line 3 of seven reads: that read is named and skipped,
// the five after it replay as the window program wrote them.
TEST(Replay, StrayQuoteCostsOnlyItsOwnRead) {
  Finish finish(kRightIni, Edition::Current), withoutIt(kRightIni, Edition::Current);
  for (int read = 0; read < 7; ++read) {
    const OperatorRead& operatorRead = kReads[read % std::size(kReads)];
    ASSERT_EQ(finish.Read(operatorRead), "");
    if (read != 1) {
      ASSERT_EQ(withoutIt.Read(operatorRead), "");
    }
  }
  const std::string archive = finish.File("ibutton.reads.csv");
  std::string text = ReadBytes(archive);
  const size_t line3 = text.find('\n', text.find('\n') + 1) + 1;
  text.insert(text.find(",current,", line3) + 9, "\"");  // before the start number
  vintok::testing::WriteBytes(archive, text);

  TempDir out;
  const ToolRun run = RunTool({archive, "--ini", kRightIni, "--out", out.Dir()});
  EXPECT_EQ(run.status, kSomethingSkipped);
  EXPECT_EQ(run.err, archive + ":3: a quote that is never closed\n");
  EXPECT_NE(run.out.find("  reads:       7\n"), std::string::npos) << run.out;
  EXPECT_EQ(ReadBytes(out.File("ibutton.log")), ReadBytes(withoutIt.File("ibutton.log")));
  EXPECT_EQ(ReadBytes(out.File("ibutton.kor")), ReadBytes(withoutIt.File("ibutton.kor")));
}

TEST(Replay, CommandLineMistakesDoNothing) {
  TempDir dir;
  const std::string archive = dir.File("ibutton.reads.csv");
  vintok::testing::WriteBytes(archive, readout::ArchiveHeader());
  const std::string usage = RunTool({"--help"}).out;
  EXPECT_TRUE(usage.starts_with("Usage: vintok-replay ARCHIVE --ini FILE --out DIR")) << usage;
  EXPECT_EQ(RunTool({"--help"}).status, kAllReplayed);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no archive given"},
      {{archive}, "no event file given (--ini FILE)"},
      {{archive, "--ini", kRightIni}, "nothing to do: give --out DIR, --changes OLD_INI or both"},
      {{archive, "--ini"}, "--ini needs a value"},
      {{archive, "--ini", kRightIni, "--ini", kWrongIni, "--out", dir.Dir()}, "--ini given twice"},
      {{archive, archive, "--ini", kRightIni},
       "one archive at a time (" + archive + ", " + archive + ")"},
      {{archive, "--ini", kRightIni, "--overwrite"}, "unknown option --overwrite"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, kNothingDone);
    EXPECT_EQ(run.err, "vintok-replay: " + c.message + "\n\n" + usage);
  }

  const ToolRun noIni = RunTool({archive, "--ini", dir.File("vintok.ini"), "--out", dir.Dir()});
  EXPECT_EQ(noIni.status, kNothingDone);
  EXPECT_EQ(noIni.err, "vintok-replay: " + dir.File("vintok.ini") + ": no such event file\n");
  EXPECT_FALSE(Exists(dir.File("vintok.ini"))) << "a replay never writes an event file";

  const ToolRun noArchive = RunTool({dir.File("none.csv"), "--ini", kRightIni, "--out", dir.Dir()});
  EXPECT_EQ(noArchive.status, kNothingDone);
  EXPECT_TRUE(
      noArchive.err.starts_with("vintok-replay: cannot read " + dir.File("none.csv") + ": "))
      << noArchive.err;

  vintok::testing::WriteBytes(archive, "a,b\r\n");
  const ToolRun notArchive = RunTool({archive, "--ini", kRightIni, "--out", dir.Dir()});
  EXPECT_EQ(notArchive.status, kNothingDone);
  EXPECT_EQ(notArchive.err,
            archive + ":1: not a readout archive: the first line is not its header\n");
  EXPECT_FALSE(Exists(dir.File("ibutton.log")));
}

}  // namespace
}  // namespace vintok::replay
