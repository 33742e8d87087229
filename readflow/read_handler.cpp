#include "readflow/read_handler.h"

#include "config/config_loader.h"
#include "config/int_text.h"
#include "edition/edition_rules.h"
#include "results/export_file.h"
#include "results/report.h"

namespace vintok::readflow {
namespace {

// The fob number field's text while no fob number has been entered.
constexpr std::string_view kNoFobNumber = "000";

// The operator's entries allow a read: a fob number other than the exact text
// "000" and a start number other than 0. The fob number is tested first, so a
// start number that is not a number throws only when a fob number is entered.
bool EntriesComplete(const ReadView& view) {
  if (view.FobNumText() == kNoFobNumber) return false;
  return config::StrToInt(view.StartNumText()) != 0;
}

}  // namespace

std::string EventNotLoadedText(const std::string& loadFailure) {
  return "NO READ: THE EVENT FILE DID NOT LOAD\r\n" + loadFailure + "\r\nFIX " +
         config::kIniFileName + " (OR ITS FOLDER) AND START THE PROGRAM AGAIN";
}

ReadHandler::ReadHandler(ibutton::PunchMemoryReader& reader, results::FileSystem& files,
                         Edition edition)
    : reader_(reader), files_(files), edition_(edition) {}

ReadEnd ReadHandler::TouchMemoryList(ReadView& view, const config::EventConfig& config) {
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
  const ibutton::FobRead read = reader_.Read(config.UtcOffset);

  if (read.rom) view.ShowRegistrationNumber(DisplayOf(*read.rom));
  if (read.outcome == ibutton::ReadOutcome::Failed)
    view.SetReportText(std::string(kReadFailedText));
  if (read.outcome != ibutton::ReadOutcome::Verified) return ReadEnd::NoFob;

  const results::Evaluation evaluation =
      results::EvaluatePunches(read.table.punch, config, view.Override(), edition_);
  view.ShowSlotGrid(evaluation.grid);
  return ReportAndExport(view, config, evaluation);
}

ReadEnd ReadHandler::ReportAndExport(ReadView& view, const config::EventConfig& config,
                                     const results::Evaluation& evaluation) {
  const std::string fobText = view.FobNumText();
  const std::string report =
      results::ReportText(results::ReportLines(fobText, evaluation, config, edition_));
  view.SetReportText(report);

  const std::string base = config.ExeDir + config.FileBase;
  results::AppendBlock(files_, base + ".log", "", results::RunLogBlock(report));
  view.AddReportLine(std::string(results::kReportTrailer));

  const bool clean = evaluation.ErrorLines.empty();
  if (clean)
    results::AppendBlock(
        files_, base + ".kor", results::KorFileHeader(),
        results::KorBlock(view.StartNumText(), fobText, evaluation, config, edition_));
  CloseRead(view, clean);
  return clean ? ReadEnd::Exported : ReadEnd::WithErrors;
}

// Leaves the entries ready for the next competitor after a clean read; after
// a read with errors an edition may keep them so that the operator can read
// the same fob again.
void ReadHandler::CloseRead(ReadView& view, bool exported) {
  const EditionRules& rules = RulesOf(edition_);
  if (exported || !rules.keepsEntriesAfterErrors) {
    view.SetStartNumText("0");
    view.SetFobNumText(std::string(kNoFobNumber));
  }
  if (rules.coloursFobNumberField)
    view.SetFobNumColour(exported ? FobFieldColour::Lime : FobFieldColour::Red);
  view.FocusStartNum();
}

}  // namespace vintok::readflow
