#pragma once

// What the reliability tests, the kill harness and the soak share: the
// window's read as plain data, the worked example's event in a program
// directory, and one read through the simulated port.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "config/config_loader.h"
#include "disk/disk_file_system.h"
#include "disk/file_system.h"
#include "file_bytes.h"
#include "ibutton/punch_reader.h"
#include "ibutton/simulated_port.h"
#include "plain_read_view.h"
#include "readflow/read_handler.h"
#include "readout/append_file.h"
#include "readout/export_file.h"
#include "readout/report.h"

namespace vintok::testing {

using testing::FixedClock;
using testing::PlainView;

// Loads the worked example's event (19 June 2012, UTC+2, foxes 1..3 in slots
// 1..3) from `iniPath`, copied into the program directory `dir` (ending in a
// separator) unless one is there already.
inline config::EventConfig WorkedEvent(const std::string& dir, const std::string& iniPath) {
  disk::DiskFileSystem files;
  const std::string target = dir + config::kIniFileName;
  if (files.Kind(target) == disk::FileKind::Missing) {
    std::string bytes;
    (void)disk::ReadWholeFile(files, iniPath, bytes);  // a missing fixture gives an empty file
    (void)disk::ReplaceWholeFile(files, target, bytes);
  }
  config::EventConfig event;
  config::LoadEventConfig(event, dir, FixedClock(), Edition::Current, files);
  return event;
}

// One reader on the simulated port with the fob file at `fobPath`, pausing
// not at all but counting the pauses, and its read handler, whose waits for
// another program's lock are real.
class SimulatedReader {
 public:
  SimulatedReader(const std::string& fobPath, disk::FileSystem& files,
                  Edition edition = Edition::Current)
      : port_(fobPath, files),
        reader_(port_, fobClock_, edition, ibutton::SimulatedPort::kPort),
        handler_(reader_, files, edition, clock_) {}
  SimulatedReader(const SimulatedReader&) = delete;
  SimulatedReader& operator=(const SimulatedReader&) = delete;

  // As the window does it: what the read has to tell is thrown, as the error
  // box would show it.
  readflow::ReadEnd Read(readflow::ReadView& view, const config::EventConfig& event) {
    const readflow::ReadOutcome outcome = handler_.Read(view, event);
    if (const std::string message = outcome.Message(); !message.empty())
      throw std::runtime_error(message);
    return outcome.end;
  }
  long long PausedMs() const { return fobClock_.paused.count(); }

 private:
  FixedClock fobClock_;
  FixedClock clock_{FixedClock::Waits::Real};
  ibutton::SimulatedPort port_;
  ibutton::PunchMemoryReader reader_;
  readflow::ReadHandler handler_;
};

using testing::ReadBytes;

// What opens the export file, and what follows each report in the run log.
inline const std::string kKorHeader = readout::KorFileHeader();
inline const std::string kLogSeparator = readout::RunLogBlock("");

}  // namespace vintok::testing
