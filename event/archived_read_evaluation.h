#pragma once

// One archived read evaluated again: the same steps and texts as the window
// program's read, from the values the archive kept, with an event file given
// by path and never written.

#include <map>
#include <string>

#include "config/event_config.h"
#include "disk/file_system.h"
#include "edition/edition.h"
#include "readout/evaluation.h"
#include "readout/read_outputs.h"
#include "readout/readout_archive.h"

namespace vintok::event {

// The event file at `iniPath` on `files`, loaded as the program of `edition`
// would load it from its own folder, with `outDir` (ending in a path
// separator) as that folder. Throws std::runtime_error "<iniPath>: <reason>"
// when the file is missing or does not load; the file is never written.
config::EventConfig LoadEventFile(disk::FileSystem& files, const std::string& iniPath,
                                  const std::string& outDir, Edition edition);

// One event file for the reads of both editions, each loaded when first needed.
class EventFile {
 public:
  // `files` must outlive the object.
  EventFile(disk::FileSystem& files, std::string iniPath, std::string outDir);
  const std::string& Path() const { return iniPath_; }
  const config::EventConfig& For(Edition edition);

 private:
  disk::FileSystem& files_;
  std::string iniPath_;
  std::string outDir_;
  std::map<Edition, config::EventConfig> loaded_;
};

struct ReplayedRead {
  readout::Evaluation evaluation;
  readout::ReadOutputs outputs;
};

// Evaluates an archived read with the read's own edition as the window
// program did: the reader's UTC shift, the evaluation, the report, the run
// log block and the export block. Throws what the evaluation throws (an
// override that cannot be encoded).
ReplayedRead EvaluateArchivedRead(const readout::ArchivedRead& read,
                                  const config::EventConfig& config);

}  // namespace vintok::event
