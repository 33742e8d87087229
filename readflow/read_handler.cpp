#include "readflow/read_handler.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/config_loader.h"
#include "edition/edition_rules.h"
#include "readflow/competitor_entry.h"
#include "readout/export_file.h"
#include "readout/read_outputs.h"
#include "readout/readout_archive.h"
#include "readout/report.h"
#include "text/date_time.h"
#include "text/int_text.h"

namespace vintok::readflow {
namespace {

// The operator's entries allow a read: a fob number other than the exact text
// "000" and a start number other than 0. The fob number is tested first, so a
// start number that is not a number throws only when a fob number is entered.
bool EntriesComplete(const ReadView& view) {
  if (view.FobNumText() == kNoFobNumber) return false;
  return text::StrToInt(view.StartNumText()) != 0;
}

// `withUtc`: the archive keeps the UTC time of its reads (one begun by an
// earlier version does not).
readout::ArchivedRead ToArchive(const ReadView& view, const ibutton::FobRead& read, Edition edition,
                                const clock::Clock& clock, bool withUtc) {
  readout::ArchivedRead archived;
  archived.pcTime = text::SortableDateTimeText(clock.LocalNow());
  if (withUtc) archived.utcTime = text::SortableUtcText(clock.UtcSeconds());
  archived.edition = edition;
  archived.startNumText = view.StartNumText();
  archived.fobNumText = view.FobNumText();
  archived.override = view.Override();
  archived.registration = read.rom->bytesRead;
  archived.slots = read.table.punch;
  return archived;
}

// What the error box adds under the run log's failure: that the export,
// written after the run log, was not written either (for a read without
// errors), and where the read is still kept.
std::string UnloggedReadText(const readout::OutputPaths& paths, bool exportable, bool archived) {
  const std::string notExported =
      exportable ? "The result was not written to " + paths.kor + " either" : "";
  if (!archived)
    return (exportable ? notExported + ", and the read" : "The read") +
           std::string(" is in no file: read the fob again");
  return (exportable ? notExported + "; the read" : "The read") + " is kept in " + paths.archive +
         ", from which vintok-replay rebuilds " + (exportable ? "both files" : "the run log");
}

// An output file that is not there yet cannot be made in a folder that takes
// no new files (a shared folder an organiser prepared with the event file):
// the operator hears it at the start, before the first fob, not after it.
std::optional<std::string> UncreatableFilesText(disk::FileSystem& files, const std::string& dir,
                                                const readout::OutputPaths& paths) {
  std::string names;
  int missing = 0;
  for (const std::string& path : {paths.runLog, paths.kor, paths.archive}) {
    if (files.Kind(path) != disk::FileKind::Missing) continue;
    names += (missing++ ? ", " : "") + path.substr(dir.size());
  }
  if (missing == 0 || files.TakesNewFiles(dir)) return std::nullopt;
  const std::string folder = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  return "The folder " + folder + " takes no new files: " + names + " cannot be created there. " +
         "Create " + (missing == 1 ? "it" : "them") +
         " there, writable by this user, before the first read";
}

}  // namespace

std::string MessageOf(const std::string& failure, const std::vector<std::string>& notices) {
  std::string message = failure;
  for (const std::string& notice : notices) message += (message.empty() ? "" : "\n") + notice;
  return message;
}

std::string EventNotLoadedText(const std::string& loadFailure) {
  return "NO READ: THE EVENT FILE DID NOT LOAD\r\n" + loadFailure + "\r\nFIX " +
         config::kIniFileName + " (OR ITS FOLDER) AND START THE PROGRAM AGAIN";
}

ReadHandler::ReadHandler(ibutton::PunchMemoryReader& reader, disk::FileSystem& files,
                         Edition edition, clock::Clock& clock)
    : reader_(reader), files_(files), edition_(edition), clock_(clock) {}

StartUpOutcome ReadHandler::StartUp(config::EventConfig& config, const std::string& exeDir,
                                    const EventLoader& load) {
  StartUpOutcome outcome;
  try {
    outcome.summary =
        load ? load(config) : config::LoadEventConfig(config, exeDir, clock_, edition_, files_);
  } catch (const std::exception& failure) {
    outcome.loadFailure = failure.what();
  }
  // The recovery needs nothing of the event but the files' base name, which
  // keeps its preset when the file does not load that far.
  const readout::OutputPaths paths = readout::OutputPathsIn(exeDir, config);
  for (const std::string& path : {paths.runLog, paths.kor, paths.archive})
    Tell(readout::RecoverInterruptedAppend(files_, clock_, path), outcome.notices);
  Tell(UncreatableFilesText(files_, exeDir, paths), outcome.notices);
  return outcome;
}

ReadOutcome ReadHandler::Read(ReadView& view, const config::EventConfig& config) {
  ReadOutcome outcome;
  try {
    outcome.end = ReadAndWrite(view, config, outcome.notices);
  } catch (const std::exception& failure) {
    outcome.end = ReadEnd::Stopped;
    outcome.failure = failure.what();
  }
  return outcome;
}

ReadEnd ReadHandler::ReadAndWrite(ReadView& view, const config::EventConfig& config,
                                  std::vector<std::string>& notices) {
  if (!config.LoadFailure.empty()) {
    view.SetReportText(EventNotLoadedText(config.LoadFailure));
    view.FocusStartNum();
    return ReadEnd::NoEvent;
  }
  view.SetReportText(std::string(kReadingText));
  if (!EntriesComplete(view)) {
    view.SetReportText(std::string(kEnterNumbersText));
    view.FocusStartNum();
    return ReadEnd::Refused;
  }
  const ibutton::FobRead read = reader_.Read();

  if (read.rom) view.ShowRegistrationNumber(DisplayOf(*read.rom));
  if (read.outcome == ibutton::ReadOutcome::Failed)
    view.SetReportText(std::string(kReadFailedText));
  if (read.outcome != ibutton::ReadOutcome::Verified) return ReadEnd::NoFob;

  // The fob's contents go to the archive before anything can fail on them,
  // so a killed program or a full disk never leaves a logged read that
  // cannot be replayed. Its failure is told once the read is over, and so is
  // what the recovery of any of the files found.
  bool archived = true;
  try {
    const std::string archive = readout::OutputPathsIn(config.ExeDir, config).archive;
    Append(archive, readout::ArchiveHeader(),
           readout::ArchiveRecord(ToArchive(view, read, edition_, clock_,
                                            readout::ArchiveKeepsUtcTime(files_, archive))),
           notices);
  } catch (const std::runtime_error& failure) {
    notices.push_back(failure.what());
    archived = false;
  }
  return EvaluateAndWrite(view, config, read, archived, notices);
}

void ReadHandler::Append(const std::string& path, std::string_view headerIfNew,
                         std::string_view block, std::vector<std::string>& notices) {
  Tell(readout::AppendBlock(files_, clock_, path, headerIfNew, block), notices);
}

void ReadHandler::Tell(const std::optional<std::string>& notice,
                       std::vector<std::string>& notices) {
  // A marker that cannot even be moved aside would be told at every read.
  if (notice && told_.insert(*notice).second) notices.push_back(*notice);
}

ReadEnd ReadHandler::EvaluateAndWrite(ReadView& view, const config::EventConfig& config,
                                      const ibutton::FobRead& read, bool archived,
                                      std::vector<std::string>& notices) {
  const readout::Evaluation evaluation =
      readout::EvaluatePunches(read.table.punch, config, view.Override(), edition_);
  view.ShowSlotGrid(evaluation.grid);

  const readout::ReadOutputs outputs =
      readout::ComposeOutputs(view.StartNumText(), view.FobNumText(), evaluation, config, edition_);
  view.SetReportText(outputs.reportText);
  const readout::OutputPaths paths = readout::OutputPathsIn(config.ExeDir, config);
  try {
    Append(paths.runLog, "", outputs.logBlock, notices);
  } catch (const std::runtime_error& failure) {
    // The export comes after the run log and is not written either; the
    // operator must not take the result for delivered.
    throw std::runtime_error(failure.what() + std::string("\n") +
                             UnloggedReadText(paths, outputs.Exported(), archived));
  }
  view.AddReportLine(std::string(readout::kReportTrailer));

  if (outputs.Exported()) Append(paths.kor, readout::KorFileHeader(), outputs.korBlock, notices);
  CloseRead(view, outputs.Exported());
  return outputs.Exported() ? ReadEnd::Exported : ReadEnd::WithErrors;
}

// Leaves the entries ready for the next competitor after a clean read; after
// a read with errors an edition may keep them so that the operator can read
// the same fob again.
void ReadHandler::CloseRead(ReadView& view, bool exported) {
  const EditionRules& rules = RulesOf(edition_);
  if (exported || !rules.keepsEntriesAfterErrors) {
    view.SetStartNumText(std::string(kNoStartNumber));
    view.SetFobNumText(std::string(kNoFobNumber));
  }
  if (rules.coloursFobNumberField)
    view.SetFobNumColour(exported ? FobFieldColour::Lime : FobFieldColour::Red);
  view.FocusStartNum();
}

}  // namespace vintok::readflow
