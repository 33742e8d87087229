#include "replay/archived_read_evaluation.h"

#include <stdexcept>

#include "config/clock.h"
#include "config/config_loader.h"
#include "config/file_store.h"
#include "ibutton/punch_reader.h"

namespace vintok::replay {
namespace {

// The event file seen under the name the loader asks for; nothing is ever
// written, so a missing file can never be replaced by a default one.
class OneReadOnlyFile final : public config::FileStore {
 public:
  OneReadOnlyFile(std::string askedFor, std::string actual)
      : askedFor_(std::move(askedFor)), actual_(std::move(actual)) {}
  bool Exists(const std::string& path) const override {
    return path == askedFor_ && disk_.Exists(actual_);
  }
  std::optional<std::string> Load(const std::string& path) const override {
    if (path != askedFor_) return std::nullopt;
    return disk_.Load(actual_);
  }
  bool Save(const std::string&, const std::string&) const override { return false; }

 private:
  std::string askedFor_, actual_;
  config::DiskFileStore disk_;
};

// The summary the loading returns names the PC's time; a replay shows none.
struct NoClock final : config::Clock {
  double LocalNow() const override { return 0; }
  config::UtcTimeOfDay UtcNow() const override { return {}; }
};

}  // namespace

config::EventConfig LoadEventFile(const std::string& iniPath, const std::string& outDir,
                                  Edition edition) {
  const OneReadOnlyFile file(outDir + config::kIniFileName, iniPath);
  if (!config::DiskFileStore().Exists(iniPath))
    throw std::runtime_error(iniPath + ": no such event file");
  config::EventConfig event;
  try {
    // The summary lines are for the window's report area; not wanted here.
    (void)config::LoadEventConfig(event, outDir, NoClock(), edition, file);
  } catch (const std::exception& failure) {
    throw std::runtime_error(iniPath + ": " + failure.what());
  }
  return event;
}

EventFile::EventFile(std::string iniPath, std::string outDir)
    : iniPath_(std::move(iniPath)), outDir_(std::move(outDir)) {}

const config::EventConfig& EventFile::For(Edition edition) {
  std::optional<config::EventConfig>& slot = edition == Edition::Earlier ? earlier_ : current_;
  if (!slot) slot = LoadEventFile(iniPath_, outDir_, edition);
  return *slot;
}

ReplayedRead EvaluateArchivedRead(const results::ArchivedRead& read,
                                  const config::EventConfig& config) {
  ReplayedRead replayed;
  replayed.evaluation = results::EvaluatePunches(
      ibutton::SlotsForEvaluation(read.slots, config.UtcOffset, read.edition), config,
      read.override, read.edition);
  replayed.outputs = results::ComposeOutputs(read.startNumText, read.fobNumText,
                                             replayed.evaluation, config, read.edition);
  return replayed;
}

}  // namespace vintok::replay
