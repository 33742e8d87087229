#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "config/event_config.h"
#include "edition/edition.h"
#include "ibutton/punch_reader.h"
#include "readflow/registration_display.h"
#include "readout/append_file.h"
#include "readout/evaluation.h"

namespace vintok::readflow {

// Texts the report area shows around a read.
inline constexpr std::string_view kReadingText = "READING iBUTTON MEMORY";
inline constexpr std::string_view kEnterNumbersText = "PLEASE ENTER A START & FOB NUMBER";
inline constexpr std::string_view kReadFailedText = "READ FAILED, TRY AGAIN";

// The report area's text for a read while the event file has not loaded:
// what went wrong (the loading's error message) and what the operator does.
std::string EventNotLoadedText(const std::string& loadFailure);

// Colours the fob number field takes at the end of a read.
enum class FobFieldColour { Lime, Red };

// What a read shows and takes from the operator. The main window implements
// it over its controls; tests and the soak run implement it over plain data.
class ReadView {
 public:
  virtual ~ReadView() = default;

  virtual std::string FobNumText() const = 0;
  virtual std::string StartNumText() const = 0;
  virtual readout::OverrideInput Override() const = 0;

  // Replaces the report area's whole text (CR LF line breaks); shown at
  // once, since a read blocks the window.
  virtual void SetReportText(const std::string& text) = 0;
  // Adds one line after the text's last line break.
  virtual void AddReportLine(const std::string& line) = 0;
  virtual void ShowRegistrationNumber(const RegistrationDisplay& rom) = 0;
  virtual void ShowSlotGrid(
      const std::array<std::array<std::string, 2>, readout::kSlotCount>& cells) = 0;
  // Setting the start number runs the window's own change reaction, if the
  // edition has one.
  virtual void SetStartNumText(const std::string& text) = 0;
  virtual void SetFobNumText(const std::string& text) = 0;
  virtual void SetFobNumColour(FobFieldColour colour) = 0;
  virtual void FocusStartNum() = 0;
};

// How a read ended, for the soak run and the tests; the operator sees it in
// the view.
enum class ReadEnd {
  Stopped,     // an error stopped the read: ReadOutcome::failure
  NoEvent,     // the event file did not load: EventNotLoadedText; nothing read or written
  Refused,     // entries missing: kEnterNumbersText; no driver call was made
  NoFob,       // no session, port not ready, or the read could not be verified
  WithErrors,  // evaluated and logged; start or finish error, nothing exported
  Exported,    // evaluated, logged and exported
};

// The error box's text for what a step has to tell: the failure first, then
// each notice on a line of its own; empty when there is nothing to tell.
std::string MessageOf(const std::string& failure, const std::vector<std::string>& notices);

// How the start of the program went: the loading of the event file and the
// recovery of the output files a killed run may have left half written.
struct StartUpOutcome {
  std::vector<std::string> summary;  // the report area's summary lines; none when the load failed
  std::string loadFailure;           // the loading's message when the event file did not load
  std::vector<std::string> notices;  // what the recovery found, each text told once
  std::string Message() const { return MessageOf(loadFailure, notices); }
};

// How a read went.
struct ReadOutcome {
  ReadEnd end = ReadEnd::NoFob;
  std::string failure;  // the message of the error that stopped the read (ReadEnd::Stopped)
  // Told after the read closed: an archive that could not be written, what
  // the recovery of a file found (each text once).
  std::vector<std::string> notices;
  std::string Message() const { return MessageOf(failure, notices); }
};

// The reader's start-up and the read behind the "Read" button; one handler
// lives as long as the window and keeps what it has told.
//
// StartUp loads the event file and then, whatever the file holds and also
// when it does not load, recovers the run log, the export file and the
// readout archive (RecoverInterruptedAppend): a block a killed run left half
// written goes before the results software reads the files again. In a
// folder that takes no new files it names those of the three that are not
// there and so cannot be created ("The folder <dir> takes no new files:
// <names> cannot be created there. ...").
//
// Read refuses every read while the event file has not loaded (a result
// computed from half an event would be wrong and would reach the results
// software), checks the entries, reads and verifies the fob, evaluates the
// punches, writes the report, appends it to the run log and, for a read
// without errors, appends the result block to the export file. A failure (a
// start number that is not a number: "'<text>' is not a valid integer value",
// tested only when the fob number is not "000"; an override that cannot be
// encoded, a file that cannot be written) stops the read after what had
// already been shown, with the operator's message; nothing is written half.
//
// Every verified read, also one whose evaluation or files fail, is first
// appended to the readout archive with the PC's local time and UTC from
// `clock` (only the local time in an archive begun without utc_time). A failed
// archive costs neither the run log nor the export: they are written as
// usual, the read closes, and "Unable to write to <archive>: <reason>" is a
// notice of the read. A run log that cannot be written stops the read before
// the export, and its message says so: for a read without errors "The result
// was not written to <export> either", and where the read is still kept ("the
// read is kept in <archive>, from which vintok-replay rebuilds both files",
// or only the run log for a read with errors) or that it "is in no file: read
// the fob again" when the archive failed too. What the recovery of an output file has to tell (a
// marker kept aside as evidence) is a notice too, once per text for the life
// of the handler, at start-up or after a read.
class ReadHandler {
 public:
  ReadHandler(ibutton::PunchMemoryReader& reader, disk::FileSystem& files, Edition edition,
              clock::Clock& clock);

  // Loads the event into `config`; returns the summary lines to show.
  // Throws std::runtime_error with the operator's message when it does not
  // load. Empty: the event file in the program's directory.
  using EventLoader = std::function<std::vector<std::string>(config::EventConfig&)>;

  // `exeDir`: the program's directory, ending in a path separator.
  StartUpOutcome StartUp(config::EventConfig& config, const std::string& exeDir,
                         const EventLoader& load = {});

  ReadOutcome Read(ReadView& view, const config::EventConfig& config);

 private:
  ReadEnd ReadAndWrite(ReadView& view, const config::EventConfig& config,
                       std::vector<std::string>& notices);
  ReadEnd EvaluateAndWrite(ReadView& view, const config::EventConfig& config,
                           const ibutton::FobRead& read, bool archived,
                           std::vector<std::string>& notices);
  void CloseRead(ReadView& view, bool exported);
  // AppendBlock, keeping what it has to tell among the read's notices.
  void Append(const std::string& path, std::string_view headerIfNew, std::string_view block,
              std::vector<std::string>& notices);
  // Adds a notice unless it has been told before.
  void Tell(const std::optional<std::string>& notice, std::vector<std::string>& notices);

  ibutton::PunchMemoryReader& reader_;
  disk::FileSystem& files_;
  Edition edition_;
  clock::Clock& clock_;
  std::set<std::string> told_;
};

}  // namespace vintok::readflow
