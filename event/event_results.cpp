#include "event/event_results.h"

#include <algorithm>
#include <stdexcept>

#include "config/ini_file.h"
#include "iof/iof_start_list.h"
#include "text/int_text.h"

namespace vintok::event {

using ranking::EvaluatedRead;

namespace {

// Larger files are not what they claim to be.
constexpr uint64_t kMaxInputBytes = 64 * 1024 * 1024;

}  // namespace

std::string ReadInputFile(disk::FileSystem& files, const std::string& path) {
  const disk::FileKind kind = files.Kind(path);
  if (kind == disk::FileKind::Missing) throw std::runtime_error(path + ": no such file");
  if (kind != disk::FileKind::Regular) throw std::runtime_error(path + ": not a regular file");
  std::string bytes;
  const std::error_code error = disk::ReadWholeFile(files, path, bytes, kMaxInputBytes);
  if (error) throw std::runtime_error(path + ": " + error.message());
  return bytes;
}

EventFile OpenEventFile(disk::FileSystem& files, const std::string& iniPath) {
  // The folder part, with its separator; "" for a bare name.
  const size_t slash = iniPath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : iniPath.substr(0, slash + 1);
  return EventFile(files, iniPath, folder);
}

ranking::StartList LoadStartList(disk::FileSystem& files, const std::string& path,
                                 int eventUtcOffsetHours) {
  return iof::ReadStartList(ReadInputFile(files, path), path, eventUtcOffsetHours);
}

ranking::ClassRules LoadClassRules(disk::FileSystem& files, const std::string& path) {
  return ranking::ReadClassRules(ReadInputFile(files, path), path);
}

ranking::Corrections LoadCorrections(disk::FileSystem& files, const std::string& path,
                                     const ranking::StartList& startList) {
  return ranking::ReadCorrections(ReadInputFile(files, path), path, startList);
}

namespace {

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ArchiveOrigin(const std::string& archivePath, int line) {
  return LineOrigin(FileName(archivePath), line);
}

std::vector<std::string> ArchiveNames(const std::vector<std::string>& archivePaths) {
  // The last `parts` parts of a path: "finish-2/ibutton.reads.csv" for 2.
  const auto tail = [](const std::string& path, int parts) {
    size_t from = path.size();
    for (int part = 0; part < parts; ++part) {
      if (from == 0) return path;
      from = path.find_last_of("/\\", from - 1);
      if (from == std::string::npos) return path;
    }
    return path.substr(from + 1);
  };
  std::vector<std::string> names;
  for (const std::string& path : archivePaths) {
    // As few parts as tell it from every other archive, a file name where
    // that does it; the whole path where nothing less does.
    std::string name = tail(path, 1);
    for (int parts = 2; name != path; ++parts) {
      const bool alone =
          std::none_of(archivePaths.begin(), archivePaths.end(), [&](const std::string& other) {
            return &other != &path && tail(other, parts - 1) == name;
          });
      if (alone) break;
      name = tail(path, parts);
    }
    names.push_back(name);
  }
  return names;
}

std::string LineOrigin(const std::string& archiveName, int line) {
  return archiveName + " line " + std::to_string(line);
}

EvaluatedRead EvaluateForRanking(const readout::ArchiveEntry& entry, std::string origin,
                                 std::string source, EventFile& events) {
  EvaluatedRead read;
  read.startNumberText = entry.read.startNumText;
  read.fobNumberText = entry.read.fobNumText;
  read.controlCard = readout::RegistrationText(entry.read.registration);
  read.readTime = entry.read.pcTime;
  read.utcTime = entry.read.utcTime;
  read.origin = std::move(origin);
  read.source = std::move(source);
  read.line = entry.line;
  read.edition = entry.read.edition;
  read.evaluation = readout::EvaluatePunches(entry.read.slots, events.For(entry.read.edition),
                                             entry.read.override, entry.read.edition);
  return read;
}

Edition RankingEdition(const std::vector<EvaluatedRead>& reads) {
  // An event read by both editions is ranked as the current one loads the file.
  const bool allEarlier =
      !reads.empty() && std::all_of(reads.begin(), reads.end(), [](const EvaluatedRead& read) {
        return read.edition == Edition::Earlier;
      });
  return allEarlier ? Edition::Earlier : Edition::Current;
}

std::string SchemaRefusal(const std::vector<std::string>& faults) {
  constexpr size_t kShown = 10;
  std::string text = "the ResultList breaks the IOF schema (IOF.xsd 3.0):\n";
  for (size_t i = 0; i < faults.size() && i < kShown; ++i) text += "  " + faults[i] + "\n";
  if (faults.size() > kShown) text += "  and " + std::to_string(faults.size() - kShown) + " more\n";
  return text;
}

std::string EventName(disk::FileSystem& files, const std::string& iniPath) {
  return config::IniFile(iniPath, files).ReadString("Event", "Name", "");
}

std::string EventDate(const config::EventConfig& event) {
  return std::to_string(event.EventYear) + "-" + text::TwoDigitText(event.EventMonth) + "-" +
         text::TwoDigitText(event.EventDay);
}

iof::ResultListInfo ResultListInfoOf(std::string eventName, const config::EventConfig& event,
                                     int64_t nowUtc, std::string creator, bool complete) {
  iof::ResultListInfo info;
  info.eventName = std::move(eventName);
  info.eventYear = event.EventYear;
  info.eventMonth = event.EventMonth;
  info.eventDay = event.EventDay;
  info.utcOffsetHours = event.UtcOffset;
  info.openHour = event.OpenHour;
  info.createdUtc = nowUtc;
  info.complete = complete;
  info.creator = std::move(creator);
  return info;
}

}  // namespace vintok::event
