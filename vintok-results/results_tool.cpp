#include "vintok-results/results_tool.h"

#include <exception>
#include <limits>
#include <optional>
#include <set>

#include "base/command_line.h"
#include "disk/held_files.h"
#if VINTOK_WITH_HUB
#include "hub/event_data.h"
#include "hub/hub_reads.h"
#endif
#include "event/archived_read_evaluation.h"
#include "event/event_results.h"
#include "iof/iof_schema.h"
#include "iof/result_list.h"
#include "ranking/ranking.h"
#include "readout/readout_archive.h"

namespace vintok::results {

using event::ArchiveNames;
using event::EvaluateForRanking;
using event::EventDate;
using event::EventFile;
using event::EventName;
using event::LineOrigin;
using event::LoadClassRules;
using event::LoadCorrections;
using event::LoadStartList;
using event::OpenEventFile;
using event::RankingEdition;
using event::ReadInputFile;
using event::ResultListInfoOf;
using event::SchemaRefusal;
using iof::IofSchema;
using iof::ResultListDocument;
using ranking::CheckAgainstEvent;
using ranking::CheckAgainstStartList;
using ranking::ClassRanking;
using ranking::ClassRules;
using ranking::Corrections;
using ranking::DecisionNotes;
using ranking::EvaluatedRead;
using ranking::NoteGroup;
using ranking::PrintedResults;
using ranking::PrintedResultsOf;
using ranking::RankEvent;
using ranking::Ranking;
using ranking::RankingText;
using ranking::ReadNote;
using ranking::StartList;

namespace {

constexpr const char* kUsage =
    "Usage: vintok-results --ini FILE --start-list FILE [--classes FILE]\n"
    "                      [--corrections FILE] [--xml FILE] [--text FILE]\n"
    "                      [--pdf FILE] [--complete] ARCHIVE...\n"
    "       vintok-results --hub CONNINFO [--ini FILE --start-list FILE ...]\n"
    "\n"
    "Ranks every class of the event by ARDF rules (more foxes, then the shorter\n"
    "time) from one or more readout archives (<FileBase>.reads.csv; several\n"
    "stations' archives merge, a read found in two of them counts once, and of\n"
    "a start number read more than once the last read counts), evaluated with\n"
    "the event file FILE.\n"
    "\n"
    "  --ini FILE         the event file (vintok.ini): foxes, time window, time\n"
    "                     limit (minutes), UTC offset, event name and date\n"
    "  --start-list FILE  the competitors: IOF XML 3.0 StartList, or CSV with a\n"
    "                     header line and start number, family name, given name,\n"
    "                     club, class and optionally country (comma or semicolon)\n"
    "  --classes FILE     class rules: the foxes and time limit of each class that\n"
    "                     differs from the event file ([Class], Foxes=, TimeLimit=)\n"
    "  --corrections FILE an organiser's corrections, one a line: \"12 Disqualified\n"
    "                     REASON\", \"23 DidNotStart\", \"5 Finish 11:42:10\", \"13 Counts\n"
    "                     FOB\" (the read of that fob counts for a conflict)\n"
    "  --xml FILE         write the IOF XML 3.0 ResultList, checked against the\n"
    "                     IOF schema first; the file is replaced in one step\n"
    "  --text FILE        write the ranking there instead of to standard output\n"
    "  --pdf FILE         write the results list to print and post: A4, a class a\n"
    "                     block, never split across a page where it fits on one\n"
    "  --complete         the event is over: status Complete, and competitors\n"
    "                     without a read are listed as DidNotStart (otherwise a\n"
    "                     Snapshot without them)\n"
    "  --hub CONNINFO     every station's reads from the hub (the PostgreSQL\n"
    "                     database vintok-sync ships the archives into), as a\n"
    "                     libpq connection string or URI, instead of ARCHIVE;\n"
    "                     a start number read at more than one station is named\n"
    "                     after the ranking; the event file, the start list and\n"
    "                     the class rules not given are the hub's newest\n"
    "                     (vintok-sync --init stores them)\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 every read counted; 1 written, but a read was left out (a\n"
    "malformed archive line, a read that cannot be evaluated, a start number not\n"
    "in the start list; each is named on standard error); 2 nothing written;\n"
    "3 written, but a result needs a decision (a start number read with\n"
    "different fobs, or with a fob other than the start list's card; named on\n"
    "standard error and in the ranking, and held there without a position).\n";

constexpr const char* kProgram = "vintok-results: ";

struct Options {
  std::string ini, startList, classes, corrections, xml, text, pdf, hub;
  std::vector<std::string> archives;
  bool complete = false;
  bool help = false;
};

std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
  if (auto problem = ParseCommandLine(args,
                                      {{"--ini", &options.ini},
                                       {"--start-list", &options.startList},
                                       {"--classes", &options.classes},
                                       {"--corrections", &options.corrections},
                                       {"--xml", &options.xml},
                                       {"--text", &options.text},
                                       {"--pdf", &options.pdf},
                                       {"--complete", nullptr, &options.complete},
                                       {"--hub", &options.hub}},
                                      options.archives, options.help))
    return problem;
  if (options.help) return std::nullopt;
  if (!options.hub.empty() && !options.archives.empty())
    return "--hub reads every station from the hub; no archive with it";
  if (options.archives.empty() && options.hub.empty()) return "no archive given";
  // With the hub, what is not given is taken from there.
  if (options.hub.empty() && options.ini.empty()) return "no event file given (--ini FILE)";
  if (options.hub.empty() && options.startList.empty())
    return "no start list given (--start-list FILE)";
  return std::nullopt;
}

class ResultsRun {
 public:
  ResultsRun(const Options& options, std::ostream& out, std::ostream& err, disk::FileSystem& files,
             clock::Clock& clock, const PdfMaker& pdf)
      : options_(options), out_(out), err_(err), files_(files), clock_(clock), pdf_(pdf) {}

  int Run() {
    if (const std::optional<std::string> clash = OutputClash()) {
      err_ << kProgram << *clash << "; nothing written\n";
      return kNothingWritten;
    }
    StartList startList;
    ClassRules rules;
    Corrections corrections;
    std::optional<event::EventFile> events;
    std::vector<EvaluatedRead> reads;
    try {
      events.emplace(OpenEventFile(files_, options_.ini));
      // A broken event file stops everything before any read is looked at.
      const int utcOffset = events->For(Edition::Current).UtcOffset;
      startList = LoadStartList(files_, options_.startList, utcOffset);
      if (!options_.classes.empty()) {
        rules = LoadClassRules(files_, options_.classes);
        CheckAgainstStartList(rules, startList, options_.classes);
      }
      if (!options_.corrections.empty())
        corrections = LoadCorrections(files_, options_.corrections, startList);
      if (!options_.hub.empty())
        EvaluateHub(*events, reads);
      else
        EvaluateArchives(*events, reads);
    } catch (const std::exception& failure) {
      err_ << kProgram << failure.what() << "\n";
      return kNothingWritten;
    }

    // The ranking uses the event as the reads' program loaded it.
    const config::EventConfig& event = events->For(RankingEdition(reads));
    std::string document, printedList;
    Ranking ranking;
    try {
      CheckAgainstEvent(rules, event, options_.classes);
      ranking = RankEvent(reads, startList, rules, event, corrections);
      if (!ranking.correctionFaults.empty()) {
        for (const std::string& fault : ranking.correctionFaults) err_ << kProgram << fault << "\n";
        return kNothingWritten;
      }
      if (!options_.xml.empty() && !MakeDocument(ranking, event, document)) return kNothingWritten;
      if (!options_.pdf.empty())
        printedList = pdf_(PrintedResultsOf(ranking, EventName(files_, options_.ini),
                                            EventDate(event), options_.complete));
    } catch (const std::exception& failure) {
      err_ << kProgram << failure.what() << "\n";
      return kNothingWritten;
    }

    for (const ReadNote& note : ranking.unknownStartNumbers) {
      err_ << note.origin << ": start number " << note.startNumberText
           << " is not in the start list (fob " << note.fobNumberText << ", read " << note.readTime
           << ")\n";
      ++leftOut_;
    }
    std::string text = RankingText(ranking, options_.complete);
    if (!conflicts_.empty()) {
      text += "\nStart numbers read at more than one station\n";
      for (const std::string& conflict : conflicts_) text += conflict + "\n";
    }
    if (!options_.xml.empty() && !Write(options_.xml, document)) return kNothingWritten;
    if (!options_.pdf.empty() && !Write(options_.pdf, printedList)) return kNothingWritten;
    if (!options_.text.empty()) {
      if (!Write(options_.text, text)) return kNothingWritten;
    } else {
      out_ << text;
    }
    if (!ranking.conflicts.empty()) {
      const NoteGroup decisions = DecisionNotes(ranking);
      err_ << kProgram << decisions.heading << ":\n";
      for (const std::string& line : decisions.lines) err_ << "  " << line << "\n";
    }
    Summary(ranking, reads.size());
    if (!ranking.conflicts.empty()) return kNeedsDecision;
    return leftOut_ > 0 ? kReadsLeftOut : kAllCounted;
  }

 private:
  // Every file the run reads, named as the options name it.
  std::vector<std::pair<std::string, std::string>> Inputs() const {
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"the event file", options_.ini}, {"the start list", options_.startList}};
    if (!options_.classes.empty()) inputs.emplace_back("the class rules", options_.classes);
    if (!options_.corrections.empty()) inputs.emplace_back("the corrections", options_.corrections);
    for (const std::string& archive : options_.archives)
      inputs.emplace_back("the archive", archive);
    return inputs;
  }

  // An output that would replace an input or another output, named.
  std::optional<std::string> OutputClash() {
    std::vector<std::pair<std::string, std::string>> outputs;
    if (!options_.xml.empty()) outputs.emplace_back("--xml", options_.xml);
    if (!options_.text.empty()) outputs.emplace_back("--text", options_.text);
    if (!options_.pdf.empty()) outputs.emplace_back("--pdf", options_.pdf);
    const auto inputs = Inputs();
    for (size_t o = 0; o < outputs.size(); ++o) {
      const auto& [option, path] = outputs[o];
      for (const auto& [what, input] : inputs)
        if (disk::SameFile(files_, path, input))
          return option + " " + path + " is " + what + " " + input +
                 ": an output never replaces an input";
      for (size_t earlier = 0; earlier < o; ++earlier)
        if (disk::SameFile(files_, path, outputs[earlier].second))
          return option + " " + path + " and " + outputs[earlier].first + " " +
                 outputs[earlier].second + " are one file: give each output its own";
    }
    return std::nullopt;
  }

  void EvaluateArchives(event::EventFile& events, std::vector<EvaluatedRead>& reads) {
    const std::vector<std::string> names = ArchiveNames(options_.archives);
    for (size_t i = 0; i < names.size(); ++i)
      Evaluate(options_.archives[i], names[i], events, reads);
  }

  // The archive at `archive`, its reads named as `name` line N.
  void Evaluate(const std::string& archive, const std::string& name, event::EventFile& events,
                std::vector<EvaluatedRead>& reads) {
    const readout::ArchiveContents contents = readout::ParseArchive(ReadInputFile(files_, archive));
    // A wrong first line makes the whole file one fault: no archive at all.
    if (!contents.faults.empty() && contents.faults.front().line == 1)
      throw std::runtime_error(archive + ": " + contents.faults.front().reason);
    for (const readout::ArchiveFault& fault : contents.faults) {
      err_ << archive << ":" << fault.line << ": " << fault.reason << " (skipped)\n";
      ++leftOut_;
    }
    reads.reserve(reads.size() + contents.reads.size());
    for (const readout::ArchiveEntry& entry : contents.reads)
      Evaluate(entry, LineOrigin(name, entry.line), archive + ":" + std::to_string(entry.line),
               archive, events, reads);
  }

  // Every station's reads, as one snapshot of the hub.
  void EvaluateHub(event::EventFile& events, std::vector<EvaluatedRead>& reads) {
#if VINTOK_WITH_HUB
    std::vector<hub::HubRead> hubReads;
    try {
      hub::HubConnection connection(options_.hub, clock_);
      hubReads = hub::ReadHub(connection, 0, std::numeric_limits<int>::max());
    } catch (const hub::HubError& failure) {
      throw std::runtime_error(hub::FailureText(failure));
    }
    std::set<std::string> stations;
    for (const hub::HubRead& read : hubReads) {
      stations.insert(read.station);
      Evaluate(read.entry, hub::ReadOrigin(read), hub::ReadOrigin(read), read.station, events,
               reads);
    }
    stationCount_ = stations.size();
    for (const hub::StartNumberConflict& conflict : hub::FindConflicts(hubReads))
      conflicts_.push_back(hub::ConflictText(conflict, hubReads));
#else
    (void)events;
    (void)reads;
    throw std::runtime_error("--hub: this vintok-results was built without the hub (libpq)");
#endif
  }

  // `origin` names the read in the ranking, `place` in a fault; `source`
  // is its archive or station.
  void Evaluate(const readout::ArchiveEntry& entry, std::string origin, const std::string& place,
                const std::string& source, event::EventFile& events,
                std::vector<EvaluatedRead>& reads) {
    try {
      reads.push_back(EvaluateForRanking(entry, std::move(origin), source, events));
    } catch (const std::exception& failure) {
      err_ << place << ": " << failure.what() << " (read skipped)\n";
      ++leftOut_;
    }
  }

  bool MakeDocument(const Ranking& ranking, const config::EventConfig& event,
                    std::string& document) {
    document = ResultListDocument(
        ranking,
        ResultListInfoOf(EventName(files_, options_.ini), event, clock_.UtcSeconds(),
                         std::string("vintok-results ") + VINTOK_VERSION, options_.complete));
    const std::vector<std::string> faults = IofSchema().Faults(document);
    if (faults.empty()) return true;
    err_ << kProgram << options_.xml << ": not written, " << SchemaRefusal(faults);
    return false;
  }

  bool Write(const std::string& path, const std::string& bytes) {
    const std::error_code error = disk::ReplaceFileAtomically(files_, path, bytes);
    if (!error) return true;
    err_ << kProgram << "Unable to write to " << path << ": " << error.message() << "\n";
    return false;
  }

  void Summary(const Ranking& ranking, size_t readCount) {
    size_t listed = 0;
    for (const ClassRanking& rankedClass : ranking.classes) listed += rankedClass.rows.size();
    err_ << kProgram << Count(readCount, "read") << " from "
         << (options_.hub.empty() ? Count(options_.archives.size(), "archive")
                                  : "the hub (" + Count(stationCount_, "station") + ")")
         << ": " << Count(listed, "competitor") << " with a result; " << ranking.superseded.size()
         << " replaced by a later read, " << ranking.repeatedReads << " found twice, "
         << ranking.unknownStartNumbers.size() << " not in the start list";
    if (!conflicts_.empty())
      err_ << "; " << Count(conflicts_.size(), "start number") << " read at more than one station";
    if (leftOut_ > 0) err_ << "; " << leftOut_ << " left out in all, named above";
    err_ << "\n";
  }

  static std::string Count(size_t count, const std::string& what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
  }

  const Options& options_;
  std::ostream& out_;
  std::ostream& err_;
  disk::FileSystem& files_;
  clock::Clock& clock_;
  const PdfMaker& pdf_;
  int leftOut_ = 0;
  size_t stationCount_ = 0;
  std::vector<std::string> conflicts_;  // of the hub's reads, as the report names them
};

// With the hub: the event file, the start list and the class rules not
// given as files are the hub's newest versions, so that the results and
// every board rank with the same ones.
int RunWithHub(Options options, std::ostream& out, std::ostream& err, disk::FileSystem& files,
               clock::Clock& clock, const PdfMaker& pdf) {
#if VINTOK_WITH_HUB
  hub::HubEventFiles taken;
  try {
    taken = hub::TakeEventData(options.hub, clock, options.ini, options.startList, options.classes);
  } catch (const std::runtime_error& failure) {
    err << kProgram << failure.what() << "\n";
    return kNothingWritten;
  }
  for (const auto& [path, what] :
       {std::pair{&options.ini, "no event file given (--ini FILE)"},
        std::pair{&options.startList, "no start list given (--start-list FILE)"}})
    if (path->empty()) {
      err << kProgram << what << hub::kNoneInTheHub << "\n";
      return kNothingWritten;
    }
  if (!taken.taken.empty()) err << kProgram << "from the hub: " << taken.taken << "\n";
  disk::HeldFiles held(std::move(taken.files), &files);
  return ResultsRun(options, out, err, held, clock, pdf).Run();
#else
  (void)options, (void)out, (void)files, (void)clock, (void)pdf;
  err << kProgram << "--hub: this vintok-results was built without the hub (libpq)\n";
  return kNothingWritten;
#endif
}

}  // namespace

int RunResultsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   disk::FileSystem& files, clock::Clock& clock, const PdfMaker& pdf) {
  Options options;
  if (const auto problem = ParseOptions(args, options)) {
    err << kProgram << *problem << "\n\n" << kUsage;
    return kNothingWritten;
  }
  if (options.help) {
    out << kUsage;
    return kAllCounted;
  }
  if (!options.pdf.empty() && !pdf) {
    err << kProgram << "--pdf: this vintok-results was built without Qt's PDF writer\n";
    return kNothingWritten;
  }
  if (!options.hub.empty()) return RunWithHub(options, out, err, files, clock, pdf);
  return ResultsRun(options, out, err, files, clock, pdf).Run();
}

}  // namespace vintok::results
