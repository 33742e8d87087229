#include "board/board_data.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "board/print_page.h"
#include "ranking/event_results.h"
#include "ranking/result_list.h"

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
  for (auto read = reads.rbegin(); read != reads.rend(); ++read) {
    list.push_back({{"line", read->line},
                    {"pcTime", read->pcTime},
                    {"startNumber", read->startNumber},
                    {"fobNumber", read->fobNumber},
                    {"name", read->name},
                    {"class", read->className},
                    {"ok", read->ok},
                    {"foxes", read->foxes},
                    {"runTime", read->ok ? ranking::FormatRunTime(read->runTime) : ""},
                    {"status", read->status}});
    // Named where the board shows several stations.
    if (!read->station.empty()) list.back()["station"] = read->station;
    // A start number typed wrong at the reader: never ranked, so it is said.
    if (read->unlisted) list.back()["notInStartList"] = true;
  }
  return list;
}

Json ConflictsJson(const std::vector<ReadConflict>& conflicts) {
  Json list = Json::array();
  for (const ReadConflict& conflict : conflicts)
    list.push_back({{"startNumber", conflict.startNumber},
                    {"stations", conflict.stations},
                    {"text", conflict.text}});
  return list;
}

// Every class as vintok-results lists it: the rows with a result, ranked.
Json RankingJson(const ranking::Ranking& ranked) {
  Json classes = Json::array();
  for (const ranking::ClassRanking& result : ranked.classes) {
    Json rows = Json::array();
    for (const ranking::RankingRow& row : result.rows)
      rows.push_back({{"position", row.position ? std::to_string(*row.position) : ""},
                      {"startNumber", std::to_string(row.competitor.startNumber)},
                      {"name", ranking::FullName(row.competitor)},
                      {"club", row.competitor.club},
                      {"foxes", row.foxesFound},
                      {"runTime", row.runTime ? ranking::FormatRunTime(*row.runTime) : ""},
                      {"status", ranking::StatusShown(row.status)},
                      {"ok", row.status == ranking::RunStatus::OK}});
    classes.push_back({{"class", result.className},
                       {"foxes", result.course.foxes},
                       {"timeLimit", ranking::FormatRunTime(result.course.timeLimitSeconds)},
                       {"rows", std::move(rows)}});
  }
  return classes;
}

// What the text ranking tells below the classes: conflicts to decide, reads
// that do not count.
Json NotesJson(const ranking::Ranking& ranked) {
  Json groups = Json::array();
  for (const ranking::NoteGroup& group : ranking::RankingNotes(ranked))
    groups.push_back({{"heading", group.heading}, {"lines", group.lines}});
  return groups;
}

}  // namespace

BoardData::BoardData(replay::EventFile eventFile, std::optional<ranking::StartList> startList,
                     ranking::ClassRules rules, ResultListMaker maker, std::ostream& err,
                     ranking::Corrections corrections)
    : eventFile_(std::move(eventFile)),
      startList_(std::move(startList)),
      rules_(std::move(rules)),
      corrections_(std::move(corrections)),
      maker_(std::move(maker)),
      err_(err) {
  if (startList_) schema_ = std::make_unique<ranking::IofSchema>();
}

BoardData::~BoardData() = default;

bool BoardData::Add(const std::vector<SourcedRead>& sourced) {
  for (const auto& [origin, place, entry, station] : sourced) {
    BoardRead read;
    read.station = station;
    read.line = entry.line;
    read.pcTime = entry.read.pcTime;
    read.startNumber = entry.read.startNumText;
    read.fobNumber = entry.read.fobNumText;
    if (startList_) {
      const int number = ranking::ParseStartNumber(read.startNumber);
      if (const ranking::Competitor* competitor = number < 0 ? nullptr : startList_->Find(number)) {
        read.name = ranking::FullName(*competitor);
        read.className = competitor->className;
      } else {
        read.unlisted = true;
      }
    }
    try {
      ranking::EvaluatedRead evaluated =
          ranking::EvaluateForRanking(entry, origin, station, eventFile_);
      read.foxes = evaluated.evaluation.FoxesFound;
      read.runTime = evaluated.evaluation.RunTime;
      read.ok = evaluated.evaluation.ErrorLines.empty();
      read.status = StatusOf(evaluated.evaluation);
      evaluated_.push_back(std::move(evaluated));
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

bool BoardData::SetConflicts(std::vector<ReadConflict> conflicts) {
  const auto same = [](const ReadConflict& a, const ReadConflict& b) { return a.text == b.text; };
  if (std::equal(conflicts.begin(), conflicts.end(), conflicts_.begin(), conflicts_.end(), same))
    return false;
  conflicts_ = std::move(conflicts);
  ++version_;
  return true;
}

bool BoardData::SetSourceState(std::string state, std::string text) {
  if (state == sourceState_ && text == sourceText_) return false;
  sourceState_ = std::move(state);
  sourceText_ = std::move(text);
  ++version_;
  return true;
}

std::string BoardData::RenderRanking(Snapshot& snapshot) {
  if (!startList_) return "[]";
  std::string rankingJson = "[]";
  std::string problem;
  try {
    const config::EventConfig& event = eventFile_.For(ranking::RankingEdition(evaluated_));
    const ranking::Ranking ranked =
        ranking::RankEvent(evaluated_, *startList_, rules_, event, corrections_);
    rankingJson = Dump(RankingJson(ranked));
    const Json notes = NotesJson(ranked);
    if (!notes.empty()) snapshot.notesJson = Dump(notes);
    snapshot.printStatus = 200;
    snapshot.printPage = PrintPage(
        ranking::PrintedResultsOf(ranked, maker_.eventName, ranking::EventDate(event), false));
    std::string document = ranking::ResultListDocument(
        ranked, ranking::ResultListInfoOf(maker_.eventName, event, maker_.clock.UtcSeconds(),
                                          maker_.creator));
    const std::vector<std::string> faults = schema_->Faults(document);
    if (faults.empty()) {
      snapshot.resultListStatus = 200;
      snapshot.resultList = std::move(document);
      documentBroken_ = false;
      return rankingJson;
    }
    // As vintok-results does: a document the schema refuses is not given out.
    problem = ranking::SchemaRefusal(faults);
  } catch (const std::exception& failure) {
    problem = std::string("the ResultList cannot be made: ") + failure.what() + "\n";
  }
  snapshot.resultListStatus = 500;
  snapshot.resultList = "Not served: " + problem;
  if (!documentBroken_) err_ << "vintok-board: /results.xml not served: " << problem << std::flush;
  documentBroken_ = true;
  return rankingJson;
}

std::shared_ptr<const Snapshot> BoardData::Render() {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->version = version_;
  snapshot->readsJson = Dump(ReadsJson(reads_));
  snapshot->rankingJson = RenderRanking(*snapshot);
  // Conflicts only where the board shows several stations.
  const std::string conflicts =
      conflicts_.empty() ? "" : R"("conflicts":)" + Dump(ConflictsJson(conflicts_)) + ",";
  const std::string notes =
      snapshot->notesJson.empty() ? "" : R"("notes":)" + snapshot->notesJson + ",";
  // Said only while the board is not live.
  const std::string source =
      sourceState_.empty()
          ? ""
          : R"(,"source":)" + Dump(Json{{"state", sourceState_}, {"text", sourceText_}});
  snapshot->boardJson = "{" + conflicts + notes + R"("ranking":)" + snapshot->rankingJson +
                        R"(,"reads":)" + snapshot->readsJson + source + R"(,"version":)" +
                        std::to_string(version_) + "}";
  snapshot->liveEvent = "data: " + snapshot->boardJson + "\n\n";
  return snapshot;
}

}  // namespace vintok::board
