#include "vintok-sync/event_data_files.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "disk/held_files.h"
#include "event/archived_read_evaluation.h"
#include "hub/event_data.h"
#include "ranking/class_rules.h"
#include "ranking/start_list.h"
#if VINTOK_SYNC_READS_IOF
#include "iof/iof_start_list.h"
#endif

namespace vintok::sync {
namespace {

// Larger files are no event file, start list or class rules.
constexpr uint64_t kMaxFileBytes = 64 * 1024 * 1024;

struct GivenFile {
  hub::EventDataKind kind;
  std::string path;
  std::string bytes;
};

std::string ReadGiven(disk::FileSystem& files, const std::string& path) {
  if (files.Kind(path) != disk::FileKind::Regular)
    throw std::runtime_error(path + ": no such file");
  std::string bytes;
  if (const std::error_code error = disk::ReadWholeFile(files, path, bytes, kMaxFileBytes))
    throw std::runtime_error(path + ": " + error.message());
  return bytes;
}

config::EventConfig ReadEventFile(const std::string& name, const std::string& bytes) {
  disk::HeldFiles held(std::map<std::string, std::string>{{name, bytes}});
  return event::LoadEventFile(held, name, "", Edition::Current);
}

ranking::StartList ReadStartList(const std::string& name, const std::string& bytes,
                                 [[maybe_unused]] int eventUtcOffsetHours) {
#if VINTOK_SYNC_READS_IOF
  return iof::ReadStartList(bytes, name, eventUtcOffsetHours);
#else
  // Built without libxml2 (Windows): a CSV start list is checked, an IOF XML
  // one is refused as CSV would be.
  return ranking::ReadCsvStartList(bytes, name);
#endif
}

// The bytes of `kind`: given, else the hub's newest, else nothing.
std::optional<std::pair<std::string, std::string>> Effective(hub::HubConnection& hub,
                                                             const std::vector<GivenFile>& given,
                                                             hub::EventDataKind kind) {
  for (const GivenFile& file : given)
    if (file.kind == kind) return std::make_pair(file.path, file.bytes);
  if (const std::optional<hub::EventData> held = hub::NewestEventData(hub, kind))
    return std::make_pair(hub::HubFileName(*held), held->bytes);
  return std::nullopt;
}

// Reads each file as the board and vintok-results will.
void Check(hub::HubConnection& hub, const std::vector<GivenFile>& given) {
  const auto event = Effective(hub, given, hub::EventDataKind::EventFile);
  const auto startList = Effective(hub, given, hub::EventDataKind::StartList);
  std::optional<config::EventConfig> eventConfig;
  if (event) eventConfig = ReadEventFile(event->first, event->second);
  std::optional<ranking::StartList> competitors;
  // Without an event file its start times are placed as at an event on UTC.
  if (startList)
    competitors = ReadStartList(startList->first, startList->second,
                                eventConfig ? eventConfig->UtcOffset : 0);
  for (const GivenFile& file : given) {
    if (file.kind != hub::EventDataKind::ClassRules) continue;
    const ranking::ClassRules rules = ranking::ReadClassRules(file.bytes, file.path);
    if (eventConfig) ranking::CheckAgainstEvent(rules, *eventConfig, file.path);
    if (competitors) ranking::CheckAgainstStartList(rules, *competitors, file.path);
  }
}

}  // namespace

void StoreEventDataFiles(hub::HubConnection& hub, disk::FileSystem& files,
                         const EventDataFiles& given, std::ostream& out) {
  std::vector<GivenFile> read;
  for (const auto& [kind, path] : {std::pair{hub::EventDataKind::EventFile, given.eventFile},
                                   std::pair{hub::EventDataKind::StartList, given.startList},
                                   std::pair{hub::EventDataKind::ClassRules, given.classRules}})
    if (!path.empty()) read.push_back({kind, path, ReadGiven(files, path)});
  Check(hub, read);
  std::vector<std::string> said;
  hub.InTransaction([&] {
    said.clear();
    for (const GivenFile& file : read) {
      const std::string name = std::filesystem::path(file.path).filename().string();
      const hub::Stored stored = hub::StoreEventData(hub, file.kind, name, file.bytes);
      said.push_back(
          std::string(hub::KindText(file.kind)) + " " + file.path +
          (stored.made ? " is stored in the hub as version " : " is the hub's version ") +
          std::to_string(stored.version) + (stored.made ? "" : " already"));
    }
  });
  for (const std::string& line : said) out << "vintok-sync: " << line << "\n";
}

}  // namespace vintok::sync
