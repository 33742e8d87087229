#include "vintok-replay/replay_tool.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "event/archived_read_evaluation.h"
#include "readout/append_file.h"
#include "readout/export_file.h"
#include "readout/report.h"

namespace vintok::replay {

using event::EvaluateArchivedRead;
using event::EventFile;
using event::LoadEventFile;
using event::ReplayedRead;

namespace {

constexpr const char* kUsage =
    "Usage: vintok-replay ARCHIVE --ini FILE --out DIR [--changes OLD_INI]\n"
    "       vintok-replay ARCHIVE --ini FILE --changes OLD_INI\n"
    "\n"
    "Evaluates every read of a readout archive (<FileBase>.reads.csv, written\n"
    "beside the run log by the reader) again, in order, with the event file\n"
    "FILE; each read keeps the edition of the program that read it.\n"
    "\n"
    "  --ini FILE         the event file to evaluate with (the corrected vintok.ini)\n"
    "  --out DIR          write the run log and the export file into DIR, byte for\n"
    "                     byte as the reader would have written them with FILE;\n"
    "                     DIR is created when missing; an output file that exists\n"
    "                     already is never overwritten (nothing is written then)\n"
    "  --changes OLD_INI  list the reads whose result differs between OLD_INI (the\n"
    "                     event file that was in force) and FILE, and count the\n"
    "                     reads that become exportable\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 every read replayed; 1 a record was skipped (each one is\n"
    "named on standard error with its file and line); 2 nothing done.\n";

constexpr const char* kProgram = "vintok-replay: ";

// The output files are named by the event file's [Event] Files key, which both
// editions read alike. They are named as the current edition loads the file,
// so the event file must load as the current edition even when every read is
// an earlier one's. A choice of one edition's loading, not a difference between
// the editions: no rule of edition_rules.h would say more.
constexpr Edition kOutputNamingEdition = Edition::Current;

struct Options {
  std::string archive, ini, out, changes;
  bool help = false;
};

// The options, or the reason they are not usable.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  std::vector<std::string> archives;
  if (auto problem = ParseCommandLine(
          args, {{"--ini", &options.ini}, {"--out", &options.out}, {"--changes", &options.changes}},
          archives, options.help))
    return problem;
  if (options.help) return std::nullopt;
  if (archives.size() > 1)
    return "one archive at a time (" + archives[0] + ", " + archives[1] + ")";
  if (!archives.empty()) options.archive = archives[0];
  if (options.archive.empty()) return "no archive given";
  if (options.ini.empty()) return "no event file given (--ini FILE)";
  if (options.out.empty() && options.changes.empty())
    return "nothing to do: give --out DIR, --changes OLD_INI or both";
  return std::nullopt;
}

std::string WithSeparator(const std::string& dir) {
  return dir.empty() || dir.back() == '/' || dir.back() == '\\' ? dir : dir + "/";
}

// What --changes compares of a read, as the report shows it.
struct ResultSummary {
  std::string foxes, runTime, errors;
  bool exported = false;
  std::string korBlock;

  bool SameResult(const ResultSummary& other) const {
    return foxes == other.foxes && runTime == other.runTime && errors == other.errors &&
           exported == other.exported;
  }
};

ResultSummary Summarise(const ReplayedRead& replayed) {
  ResultSummary summary;
  summary.foxes = std::to_string(replayed.evaluation.FoxesFound);
  const std::string runTime = readout::FormatMinSec(replayed.evaluation.RunTime);
  summary.runTime = runTime.substr(runTime.find_first_not_of(' '));
  for (const std::string& line : replayed.evaluation.ErrorLines)
    summary.errors += (summary.errors.empty() ? "" : " ") + line;
  if (summary.errors.empty()) summary.errors = "none";
  summary.exported = replayed.outputs.Exported();
  summary.korBlock = replayed.outputs.korBlock;
  return summary;
}

ResultSummary FailedSummary(const std::string& failure) {
  ResultSummary summary;
  summary.foxes = summary.runTime = "-";
  summary.errors = "not evaluated: " + failure;
  return summary;
}

std::string Change(const std::string& before, const std::string& after) {
  return before + " -> " + after;
}

// Rows of text in columns two blanks apart; the last column is not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows)
    for (size_t column = 0; column < row.size(); ++column) {
      if (widths.size() <= column) widths.push_back(0);
      widths[column] = std::max(widths[column], row[column].size());
    }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t column = 0; column < row.size(); ++column) {
      line += row[column];
      if (column + 1 < row.size())
        line += std::string(widths[column] - row[column].size() + 2, ' ');
    }
    text += line + "\n";
  }
  return text;
}

struct Tally {
  int exported = 0, withErrors = 0, skipped = 0;
  int becomeExportable = 0, noLongerExportable = 0, otherExportTimes = 0;
};

class Replay {
 public:
  Replay(const Options& options, std::ostream& out, std::ostream& err, disk::FileSystem& files,
         clock::Clock& clock)
      : options_(options), out_(out), err_(err), files_(files), clock_(clock) {}

  int Run() {
    std::string text;
    if (const std::error_code error = disk::ReadWholeFile(files_, options_.archive, text)) {
      err_ << kProgram << "cannot read " << options_.archive << ": " << error.message() << "\n";
      return kNothingDone;
    }
    const readout::ArchiveContents archive = readout::ParseArchive(text);
    for (const readout::ArchiveFault& fault : archive.faults)
      err_ << options_.archive << ":" << fault.line << ": " << fault.reason << "\n";
    if (!archive.faults.empty() && archive.faults.front().line == 1) return kNothingDone;
    tally_.skipped = static_cast<int>(archive.faults.size());

    const std::string outDir = WithSeparator(options_.out);
    EventFile now(files_, options_.ini, outDir);
    std::optional<EventFile> before;
    if (!options_.changes.empty()) before.emplace(files_, options_.changes, outDir);
    std::optional<readout::OutputPaths> paths;
    try {
      // Every event file is loaded before anything is written, so that a
      // broken one stops the replay at once.
      std::set<Edition> editions{kOutputNamingEdition};
      for (const readout::ArchiveEntry& entry : archive.reads) editions.insert(entry.read.edition);
      for (Edition edition : editions) {
        now.For(edition);
        if (before) before->For(edition);
      }
      if (!options_.out.empty()) paths = FreeOutputPaths(outDir, now.For(kOutputNamingEdition));
    } catch (const std::runtime_error& failure) {
      err_ << kProgram << failure.what() << "\n";
      return kNothingDone;
    }

    std::string runLog, kor;
    std::vector<std::vector<std::string>> changes;
    for (const readout::ArchiveEntry& entry : archive.reads) {
      std::optional<ReplayedRead> replayed;
      try {
        replayed = EvaluateArchivedRead(entry.read, now.For(entry.read.edition));
      } catch (const std::exception& failure) {
        err_ << options_.archive << ":" << entry.line << ": " << failure.what()
             << " (read skipped)\n";
        ++tally_.skipped;
        continue;
      }
      runLog += replayed->outputs.logBlock;
      kor += replayed->outputs.korBlock;
      ++(replayed->outputs.Exported() ? tally_.exported : tally_.withErrors);
      if (before) Compare(entry, Summarise(*replayed), before->For(entry.read.edition), changes);
    }

    if (paths && !Write(*paths, runLog, kor)) return kNothingDone;
    if (before) PrintChanges(changes);
    PrintSummary(paths);
    return tally_.skipped > 0 ? kSomethingSkipped : kAllReplayed;
  }

 private:
  // The output files in `outDir`, none of which may exist yet.
  readout::OutputPaths FreeOutputPaths(const std::string& outDir,
                                       const config::EventConfig& event) {
    const readout::OutputPaths paths = readout::OutputPathsIn(outDir, event);
    for (const std::string& path : {paths.runLog, paths.kor}) {
      if (files_.Kind(path) != disk::FileKind::Missing)
        throw std::runtime_error(path +
                                 " exists already; nothing written (a replay never overwrites)");
    }
    return paths;
  }

  bool Write(const readout::OutputPaths& paths, const std::string& runLog, const std::string& kor) {
    try {
      if (const std::error_code error = files_.CreateFolders(options_.out))
        throw std::runtime_error("Unable to create " + options_.out + ": " + error.message());
      std::optional<std::string> logNotice, korNotice;
      if (!runLog.empty())
        logNotice = readout::AppendBlock(files_, clock_, paths.runLog, "", runLog);
      if (!kor.empty())
        korNotice = readout::AppendBlock(files_, clock_, paths.kor, readout::KorFileHeader(), kor);
      for (const auto& notice : {logNotice, korNotice})
        if (notice) err_ << kProgram << *notice << "\n";
      return true;
    } catch (const std::runtime_error& failure) {
      err_ << kProgram << failure.what() << "\n";
      TakeBack({{paths.runLog, runLog}, {paths.kor, readout::KorFileHeader() + kor}});
      return false;
    }
  }

  // After a failed write, removes what this replay created (neither file
  // existed before it began): a file its failed append left empty and one it
  // wrote whole, so that a second run finds the folder as the first did.
  // Only a file that holds nothing or exactly these bytes is removed; one
  // that holds anything else was not this replay's alone and is left. Tells
  // what it did: nothing written, or what is left.
  void TakeBack(const std::vector<std::pair<std::string, std::string>>& written) {
    std::vector<std::string> removed, left;
    for (const auto& [path, bytes] : written) {
      if (files_.Kind(path) == disk::FileKind::Missing) continue;
      std::string contents;
      const std::error_code readError =
          disk::ReadWholeFile(files_, path, contents, bytes.size() + 1);
      if (readError == std::errc::file_too_large ||
          (!readError && !contents.empty() && contents != bytes))
        left.push_back(path + " (it holds bytes this replay did not write)");
      else if (readError)
        left.push_back(path + " (" + readError.message() + ")");
      else if (const std::error_code removeError = files_.Remove(path))
        left.push_back(path + " (" + removeError.message() + ")");
      else if (!contents.empty())
        removed.push_back(path);
    }
    if (left.empty()) {
      err_ << kProgram << "nothing written";
      for (const std::string& path : removed) err_ << "; " << path << " removed again";
      err_ << "\n";
      return;
    }
    for (const std::string& path : removed) err_ << kProgram << path << " removed again\n";
    for (const std::string& path : left) err_ << kProgram << "left behind: " << path << "\n";
  }

  void Compare(const readout::ArchiveEntry& entry, const ResultSummary& after,
               const config::EventConfig& oldEvent, std::vector<std::vector<std::string>>& rows) {
    ResultSummary previous;
    try {
      previous = Summarise(EvaluateArchivedRead(entry.read, oldEvent));
    } catch (const std::exception& failure) {
      previous = FailedSummary(failure.what());
    }
    if (!previous.exported && after.exported) ++tally_.becomeExportable;
    if (previous.exported && !after.exported) ++tally_.noLongerExportable;
    if (previous.SameResult(after)) {
      if (previous.korBlock != after.korBlock) ++tally_.otherExportTimes;
      return;
    }
    rows.push_back({std::to_string(entry.line), entry.read.startNumText, entry.read.fobNumText,
                    Change(previous.foxes, after.foxes), Change(previous.runTime, after.runTime),
                    Change(previous.errors, after.errors)});
  }

  void PrintChanges(const std::vector<std::vector<std::string>>& rows) {
    out_ << "Reads whose result changes from " << options_.changes << " to " << options_.ini
         << ":\n";
    if (rows.empty()) {
      out_ << "  none\n";
    } else {
      std::vector<std::vector<std::string>> table{
          {"line", "start", "fob", "foxes found", "run time", "errors"}};
      table.insert(table.end(), rows.begin(), rows.end());
      out_ << Table(table);
    }
    out_ << tally_.becomeExportable
         << (tally_.becomeExportable == 1 ? " read becomes" : " reads become") << " exportable";
    if (tally_.noLongerExportable > 0) out_ << ", " << tally_.noLongerExportable << " no longer";
    out_ << ".\n";
    if (tally_.otherExportTimes > 0)
      out_ << tally_.otherExportTimes
           << " exported reads keep their result but get other punch times in the export.\n";
    out_ << "\n";
  }

  void PrintSummary(const std::optional<readout::OutputPaths>& paths) {
    const int reads = tally_.exported + tally_.withErrors + tally_.skipped;
    out_ << "Replayed " << options_.archive << " with " << options_.ini << "\n"
         << "  reads:       " << reads << "\n"
         << "  exported:    " << tally_.exported << "\n"
         << "  with errors: " << tally_.withErrors << "\n"
         << "  skipped:     " << tally_.skipped << "\n";
    if (!paths) return;
    out_ << "Run log: "
         << (tally_.exported + tally_.withErrors > 0 ? paths->runLog : "none written") << "\n"
         << "Export:  "
         << (tally_.exported > 0 ? paths->kor : "none written (no read without errors)") << "\n";
  }

  const Options& options_;
  std::ostream& out_;
  std::ostream& err_;
  disk::FileSystem& files_;
  clock::Clock& clock_;
  Tally tally_;
};

}  // namespace

int RunReplayTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  disk::FileSystem& files, clock::Clock& clock) {
  Options options;
  if (const auto problem = ParseOptions(args, options)) {
    err << kProgram << *problem << "\n\n" << kUsage;
    return kNothingDone;
  }
  if (options.help) {
    out << kUsage;
    return kAllReplayed;
  }
  return Replay(options, out, err, files, clock).Run();
}

}  // namespace vintok::replay
