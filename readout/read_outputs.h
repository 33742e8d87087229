#pragma once

// What one evaluated read leaves behind, composed in one place for the read
// handler and for the replay of archived reads, so that both write the same
// bytes.

#include <string>

#include "config/event_config.h"
#include "edition/edition.h"
#include "readout/evaluation.h"

namespace vintok::readout {

// The three files beside the program, named from the event's file base.
struct OutputPaths {
  std::string runLog;   // <FileBase>.log
  std::string kor;      // <FileBase>.kor, the export file
  std::string archive;  // <FileBase>.reads.csv, the readout archive
};

// The files in `dir` (ending in a path separator) for the event's file base.
OutputPaths OutputPathsIn(const std::string& dir, const config::EventConfig& config);

struct ReadOutputs {
  std::string reportText;  // the report area's text, CR LF line breaks, before the trailer
  std::string logBlock;    // the block appended to the run log
  std::string korBlock;    // the block appended to the export file; empty after errors
  bool Exported() const { return !korBlock.empty(); }
};

// The report, run log block and (for a read without errors) export block of
// an evaluated read, from the start and fob number texts as entered.
ReadOutputs ComposeOutputs(const std::string& startText, const std::string& fobText,
                           const Evaluation& evaluation, const config::EventConfig& config,
                           Edition edition);

}  // namespace vintok::readout
