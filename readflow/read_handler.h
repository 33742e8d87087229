#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/clock.h"
#include "config/event_config.h"
#include "edition/edition.h"
#include "ibutton/punch_reader.h"
#include "readflow/registration_display.h"
#include "results/append_file.h"
#include "results/evaluation.h"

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
  virtual results::OverrideInput Override() const = 0;

  // Replaces the report area's whole text (CR LF line breaks); shown at
  // once, since a read blocks the window.
  virtual void SetReportText(const std::string& text) = 0;
  // Adds one line after the text's last line break.
  virtual void AddReportLine(const std::string& line) = 0;
  virtual void ShowRegistrationNumber(const RegistrationDisplay& rom) = 0;
  virtual void ShowSlotGrid(
      const std::array<std::array<std::string, 2>, results::kSlotCount>& cells) = 0;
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
  NoEvent,     // the event file did not load: EventNotLoadedText; nothing read or written
  Refused,     // entries missing: kEnterNumbersText; no driver call was made
  NoFob,       // no session, port not ready, or the read could not be verified
  WithErrors,  // evaluated and logged; start or finish error, nothing exported
  Exported,    // evaluated, logged and exported
};

// The read handler behind the "Read" button: refuses every read while the
// event file has not loaded (a result computed from half an event would be
// wrong and would reach the results software), checks the entries, reads and verifies the fob,
// evaluates the punches, writes the report, appends it to the run log and,
// for a read without errors, appends the result block to the export file.
// A failure (a start number that is not a number: "'<text>' is not a valid
// integer value", tested only when the fob number is not "000"; an override that cannot be
// encoded, a file that cannot be written) is thrown with the operator's
// message after what had already been shown; nothing is written half.
//
// Every verified read, also one whose evaluation or files fail, is first
// appended to the readout archive with the PC's time from `clock`. A failed
// archive costs neither the run log nor the export: they are written as
// usual, the read closes, and then "Unable to write to <archive>: <reason>"
// is thrown, or, after another failure, added to that one's message on a
// line of its own. What the recovery of an output file has to tell (a
// marker kept aside as evidence, see RecoverInterruptedAppend) is told in
// the same way after the read, once per text for the life of the handler
// (or of the `told` set it is given).
class ReadHandler {
 public:
  // `told`, when given, holds the texts told already, by this handler or
  // elsewhere (the window's start-up), and outlives the handler.
  ReadHandler(ibutton::PunchMemoryReader& reader, disk::FileSystem& files, Edition edition,
              const config::Clock& clock, std::set<std::string>* told = nullptr);

  ReadEnd Read(ReadView& view, const config::EventConfig& config);

 private:
  ReadEnd EvaluateAndWrite(ReadView& view, const config::EventConfig& config,
                           const ibutton::FobRead& read);
  void CloseRead(ReadView& view, bool exported);
  // AppendBlock, keeping what it has to tell for the end of the read.
  void Append(const std::string& path, std::string_view headerIfNew, std::string_view block);

  ibutton::PunchMemoryReader& reader_;
  disk::FileSystem& files_;
  Edition edition_;
  const config::Clock& clock_;
  std::vector<std::string> notices_;  // of the read under way
  std::set<std::string> ownTold_;
  std::set<std::string>& told_;
};

}  // namespace vintok::readflow
