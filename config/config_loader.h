#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "config/event_config.h"
#include "disk/file_system.h"
#include "edition/edition.h"

namespace vintok::config {

// Name of the configuration file in the program's directory.
inline constexpr const char* kIniFileName = "vintok.ini";
// No event file comes near this size; a larger file is not read at all, so
// that a wrong file in its place cannot fill the memory.
inline constexpr uint64_t kMaxEventFileBytes = uint64_t{1} << 20;

// Loads exeDir + "vintok.ini" into `config`, or writes the file with default
// values when there is none, derives the event's time window, and returns the
// summary lines to append to the report area, in order (the first is the
// empty line). `exeDir` is the program's directory ending in a path
// separator; it becomes config.ExeDir. The file is read and written through
// `files`.
//
// The presets are assigned first; every other field keeps its previous value
// until the file supplies one, so a first loading without a file leaves the
// date, hours, offset, window, fox numbers and fob offset at 0.
//
// Throws std::runtime_error with the operator's message and skips the rest of
// the loading; `config` keeps what was loaded up to that point:
// - "Invalid argument to date encode" for an event date that does not exist;
// - "Control Start = 40 is not a slot from 0 to 31" (or Finish; "Controls" in
//   the earlier edition) for a start or finish slot outside the fob's 32
//   slots; StartControl and FinishControl then keep their presets 0 and 31;
// - "Unable to write to <path>" when the default file cannot be written;
// - "Unable to read <path>: <reason>" when the file is there but cannot be
//   read (no permission, a read error); nothing of it is loaded.
// The message is also kept in config.LoadFailure (cleared by a loading that
// goes through), so that no read works with the half-loaded event.
std::vector<std::string> LoadEventConfig(EventConfig& config, const std::string& exeDir,
                                         const clock::Clock& clock, Edition edition,
                                         disk::FileSystem& files);

// LoadEventConfig without the summary, and so without the clock: for the
// tools that show none.
void LoadEvent(EventConfig& config, const std::string& exeDir, Edition edition,
               disk::FileSystem& files);

}  // namespace vintok::config
