#include "readout/read_outputs.h"

#include "readout/export_file.h"
#include "readout/readout_archive.h"
#include "readout/report.h"

namespace vintok::readout {

OutputPaths OutputPathsIn(const std::string& dir, const config::EventConfig& config) {
  const std::string base = dir + config.FileBase;
  return {base + ".log", base + ".kor", base + std::string(kArchiveExtension)};
}

ReadOutputs ComposeOutputs(const std::string& startText, const std::string& fobText,
                           const Evaluation& evaluation, const config::EventConfig& config,
                           Edition edition) {
  ReadOutputs outputs;
  outputs.reportText = ReportText(ReportLines(fobText, evaluation, config, edition));
  outputs.logBlock = RunLogBlock(outputs.reportText);
  if (evaluation.ErrorLines.empty())
    outputs.korBlock = KorBlock(startText, fobText, evaluation, config, edition);
  return outputs;
}

}  // namespace vintok::readout
