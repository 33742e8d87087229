#include "board/board_data.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

namespace vintok::board {
namespace {

using Json = nlohmann::json;

// Texts from files are 8-bit; a byte that is not UTF-8 shows as U+FFFD
// instead of failing the whole document.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string StatusOf(const results::Evaluation& evaluation) {
  if (evaluation.ErrorLines.empty()) return "OK";
  std::string status;
  for (const std::string& line : evaluation.ErrorLines)
    status += (status.empty() ? "" : "; ") + line;
  return status;
}

Json ReadsJson(const std::vector<BoardRead>& reads) {
  Json list = Json::array();
  for (auto read = reads.rbegin(); read != reads.rend(); ++read)
    list.push_back({{"line", read->line},
                    {"pcTime", read->pcTime},
                    {"startNumber", read->startNumber},
                    {"fobNumber", read->fobNumber},
                    {"name", ""},
                    {"class", ""},
                    {"ok", read->ok},
                    {"foxes", read->foxes},
                    {"runTime", read->ok ? RunTimeText(read->runTime) : ""},
                    {"status", read->status}});
  return list;
}

}  // namespace

std::string RunTimeText(int32_t seconds) {
  const char* sign = seconds < 0 ? "-" : "";
  const int64_t value = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
  char text[32];
  if (value >= 3600)
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", sign,
                  static_cast<long long>(value / 3600), static_cast<long long>(value / 60 % 60),
                  static_cast<long long>(value % 60));
  else
    std::snprintf(text, sizeof text, "%s%lld:%02lld", sign, static_cast<long long>(value / 60),
                  static_cast<long long>(value % 60));
  return text;
}

BoardData::BoardData(replay::EventFile eventFile, ranking::StartList startList,
                     ranking::ClassRules rules, std::ostream& err)
    : eventFile_(std::move(eventFile)),
      startList_(std::move(startList)),
      rules_(std::move(rules)),
      err_(err) {}

bool BoardData::Add(const std::vector<SourcedRead>& sourced) {
  for (const auto& [origin, place, entry] : sourced) {
    BoardRead read;
    read.line = entry.line;
    read.pcTime = entry.read.pcTime;
    read.startNumber = entry.read.startNumText;
    read.fobNumber = entry.read.fobNumText;
    try {
      const replay::ReplayedRead replayed =
          replay::EvaluateArchivedRead(entry.read, eventFile_.For(entry.read.edition));
      read.foxes = replayed.evaluation.FoxesFound;
      read.runTime = replayed.evaluation.RunTime;
      read.ok = replayed.evaluation.ErrorLines.empty();
      read.status = StatusOf(replayed.evaluation);
    } catch (const std::exception& failure) {
      err_ << place << ": " << failure.what() << "\n";
      read.status = failure.what();
    }
    reads_.push_back(std::move(read));
  }
  err_.flush();
  if (sourced.empty()) return false;
  ++version_;
  return true;
}

std::shared_ptr<const Snapshot> BoardData::Render() const {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->version = version_;
  const Json reads = ReadsJson(reads_);
  const Json ranking = Json::array();
  snapshot->readsJson = Dump(reads);
  snapshot->rankingJson = Dump(ranking);
  snapshot->boardJson = Dump({{"version", version_}, {"reads", reads}, {"ranking", ranking}});
  snapshot->liveEvent = "data: " + snapshot->boardJson + "\n\n";
  return snapshot;
}

}  // namespace vintok::board
