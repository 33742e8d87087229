#include "vintok-board/board_data.h"

#include <algorithm>
#include <array>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "event/event_results.h"
#include "iof/result_list.h"
#include "vintok-board/print_page.h"

namespace vintok::board {
namespace {

using Json = nlohmann::json;

// The board's parts besides the ranking, the reads and the version, by
// their names in its JSON, in order; a change gives each that changed.
constexpr std::array<const char*, 4> kParts = {"conflicts", "event", "notes", "source"};
// Reads are kept in sealed runs of this many.
constexpr size_t kSealedReads = 512;
// A whole board up to this size is packed ahead of the clients' asking.
constexpr size_t kPackAheadAtMost = 1024 * 1024;
// More new reads than this at once go to the pages as the whole board.
constexpr size_t kChangedReadsAtMost = 1000;

// Texts from files are 8-bit; a byte that is not UTF-8 shows as U+FFFD
// instead of failing the whole document.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string StatusOf(const readout::Evaluation& evaluation) {
  if (evaluation.ErrorLines.empty()) return "OK";
  std::string status;
  for (const std::string& line : evaluation.ErrorLines)
    status += (status.empty() ? "" : "; ") + line;
  return status;
}

// One read as the list of reads gives it.
std::string ReadJson(const BoardRead& read) {
  Json json{{"line", read.line},
            {"pcTime", read.pcTime},
            {"startNumber", read.startNumber},
            {"fobNumber", read.fobNumber},
            {"name", read.name},
            {"class", read.className},
            {"ok", read.ok},
            {"foxes", read.foxes},
            {"runTime", read.ok ? ranking::FormatRunTime(read.runTime) : ""},
            {"status", read.status}};
  if (!read.result.empty()) json["result"] = read.result;
  // Named where the board shows several stations.
  if (!read.station.empty()) json["station"] = read.station;
  // A start number typed wrong at the reader: never ranked, so it is said.
  if (read.unlisted) json["notInStartList"] = true;
  return Dump(json);
}

// Texts joined with commas, the last first: reads kept oldest first are
// listed newest first.
std::string JoinNewestFirst(std::vector<std::string>::const_iterator begin,
                            std::vector<std::string>::const_iterator end) {
  std::string text;
  for (auto read = end; read != begin;) {
    --read;
    if (!text.empty()) text += ',';
    text += *read;
  }
  return text;
}

using Pieces = std::vector<std::shared_ptr<const std::string>>;

// `before`, the reads in parts (newest part first) as one JSON array, and
// `after`, as pieces of text that share the reads' parts rather than copy
// them: a large board's reads are tens of megabytes.
Pieces BoardPieces(const std::string& before, const Pieces& newestFirst, const std::string& after) {
  Pieces pieces = {std::make_shared<const std::string>(before + "[")};
  const auto comma = std::make_shared<const std::string>(",");
  for (const auto& part : newestFirst) {
    if (part->empty()) continue;
    if (pieces.size() > 1) pieces.push_back(comma);
    pieces.push_back(part);
  }
  pieces.push_back(std::make_shared<const std::string>("]" + after));
  return pieces;
}

// The pieces as one text, made at once in its full size.
std::string Joined(const Pieces& pieces) {
  size_t size = 0;
  for (const auto& piece : pieces) size += piece->size();
  std::string text;
  text.reserve(size);
  for (const auto& piece : pieces) text += *piece;
  return text;
}

Json ConflictsJson(const std::vector<ReadConflict>& conflicts) {
  Json list = Json::array();
  for (const ReadConflict& conflict : conflicts)
    list.push_back({{"startNumber", conflict.startNumber},
                    {"stations", conflict.stations},
                    {"text", conflict.text}});
  return list;
}

// The foxes of a result in the order they were found, then those missed:
// the time from the start to each, where there is one.
Json SplitsJson(const std::vector<ranking::FoxSplit>& splits) {
  using Kind = ranking::FoxSplit::Kind;
  Json list = Json::array();
  for (const ranking::FoxSplit& split : splits)
    list.push_back({{"fox", split.fox},
                    {"kind", split.kind == Kind::Found     ? "found"
                             : split.kind == Kind::Missing ? "missing"
                                                           : "additional"},
                    {"time", split.sinceStart ? ranking::FormatRunTime(*split.sinceStart) : ""}});
  return list;
}

// The competitors of a class who have started and have no read yet, each
// with the moment of the class's time limit on the board's clock (UTC epoch
// seconds), as the page counts down to it. A competitor without a start
// time in the start list starts at the event's start (its OpenHour).
// `nextTurn` is made the next moment at which someone starts or runs over
// the limit.
Json StillOutJson(const ranking::ClassRanking& result, const config::EventConfig& event,
                  int64_t nowUtc, std::optional<int64_t>& nextTurn) {
  const auto sooner = [&nextTurn](int64_t at) {
    if (!nextTurn || at < *nextTurn) nextTurn = at;
  };
  const int64_t toUtc = int64_t{event.UtcOffset} * 3600;  // the event's clock is local time
  const int64_t midnight = config::EventMidnight(event);
  Json out = Json::array();
  for (const ranking::Competitor& competitor : result.withoutRead) {
    const int64_t start =
        midnight + competitor.startSecondOfDay.value_or(int64_t{event.OpenHour} * 3600);
    const int64_t deadline = start + result.course.timeLimitSeconds;
    if (start - toUtc > nowUtc) {
      sooner(start - toUtc);
      continue;
    }
    if (deadline - toUtc > nowUtc) sooner(deadline - toUtc);
    out.push_back({{"startNumber", std::to_string(competitor.startNumber)},
                   {"name", ranking::FullName(competitor)},
                   {"club", competitor.club},
                   {"start", ranking::FormatRunTime(start - midnight)},
                   {"deadline", deadline - toUtc},
                   {"overdue", deadline - toUtc <= nowUtc}});
  }
  return out;
}

// Every class as vintok-results lists it: the rows with a result, ranked,
// and who of the class is still out. Each class apart and each of its rows
// apart, so that a change can name the rows that changed.
template <typename ClassJson>
std::vector<ClassJson> RankingJson(const ranking::Ranking& ranked, const config::EventConfig& event,
                                   int64_t nowUtc, std::optional<int64_t>& nextTurn) {
  std::vector<ClassJson> classes;
  for (const ranking::ClassRanking& result : ranked.classes) {
    ClassJson json;
    for (const ranking::RankingRow& row : result.rows)
      json.rows.push_back(
          Dump({{"position", row.position ? std::to_string(*row.position) : ""},
                {"startNumber", std::to_string(row.competitor.startNumber)},
                {"name", ranking::FullName(row.competitor)},
                {"club", row.competitor.club},
                {"foxes", row.foxesFound},
                {"runTime", row.runTime ? ranking::FormatRunTime(*row.runTime) : ""},
                {"behind", row.behindFoxLeader.value_or(0) > 0
                               ? "+" + ranking::FormatRunTime(*row.behindFoxLeader)
                               : ""},
                {"splits", SplitsJson(row.splits)},
                {"status", ranking::StatusShown(row.status)},
                {"ok", row.status == ranking::RunStatus::OK}}));
    json.name = result.className;
    json.head =
        Dump({{"class", result.className},
              {"foxes", result.course.foxes},
              {"timeLimit", ranking::FormatRunTime(result.course.timeLimitSeconds)},
              {"finished", std::count_if(result.rows.begin(), result.rows.end(),
                                         [](const ranking::RankingRow& row) {
                                           return row.status != ranking::RunStatus::DidNotStart;
                                         })},
              {"out", StillOutJson(result, event, nowUtc, nextTurn)},
              {"rows", Json::array()}});
    classes.push_back(std::move(json));
  }
  return classes;
}

// A class as JSON with the rows from `from` up to `to` (none: the last).
// No text in the head holds the bare key: a quote inside a string is escaped.
template <typename ClassJson>
std::string ClassText(const ClassJson& json, size_t from = 0,
                      std::optional<size_t> to = std::nullopt) {
  constexpr std::string_view kRows = R"("rows":[)";
  const size_t rows = json.head.find(kRows) + kRows.size();
  std::string text = json.head.substr(0, rows);
  for (size_t at = from; at < to.value_or(json.rows.size()); ++at)
    text += (at == from ? "" : ",") + json.rows[at];
  return text + json.head.substr(rows);
}

// Where a row's JSON holds its position, the quoted value ("12", or "" for
// none). A quote inside another text is escaped, so the key is found once.
std::pair<size_t, size_t> PositionSpan(std::string_view row) {
  constexpr std::string_view kKey = R"("position":)";
  const size_t begin = row.find(kKey) + kKey.size();
  return {begin, row.find('"', begin + 1) + 1};
}

std::string_view PositionOf(std::string_view row) {
  const auto [begin, end] = PositionSpan(row);
  return row.substr(begin, end - begin);
}

// A read moves the rows below its own down one place and changes nothing
// else of them.
bool SameButPosition(std::string_view a, std::string_view b) {
  const auto [aBegin, aEnd] = PositionSpan(a);
  const auto [bBegin, bEnd] = PositionSpan(b);
  return a.substr(0, aBegin) == b.substr(0, bBegin) && a.substr(aEnd) == b.substr(bEnd);
}

template <typename ClassJson>
std::string RankingText(const std::vector<ClassJson>& classes) {
  std::string text = "[";
  for (const ClassJson& json : classes) text += (text.size() > 1 ? "," : "") + ClassText(json);
  return text + "]";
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

BoardData::BoardData(event::EventFile eventFile, std::optional<ranking::StartList> startList,
                     ranking::ClassRules rules, ResultListMaker maker, std::ostream& err,
                     ranking::Corrections corrections)
    : eventFile_(std::move(eventFile)),
      startList_(std::move(startList)),
      rules_(std::move(rules)),
      corrections_(std::move(corrections)),
      maker_(std::move(maker)),
      err_(err) {
  if (startList_) schema_ = std::make_unique<iof::IofSchema>();
  renderedParts_.resize(kParts.size());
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
          event::EvaluateForRanking(entry, origin, station, eventFile_);
      read.foxes = evaluated.evaluation.FoxesFound;
      read.runTime = evaluated.evaluation.RunTime;
      read.ok = evaluated.evaluation.ErrorLines.empty();
      read.status = StatusOf(evaluated.evaluation);
      const config::EventConfig& event = eventFile_.For(evaluated.edition);
      read.result = ranking::StatusName(ranking::StatusOfRead(
          evaluated, ranking::CourseOf(rules_, read.className, event), event));
      // Only the ranking needs them again.
      if (startList_) evaluated_.push_back(std::move(evaluated));
    } catch (const std::exception& failure) {
      err_ << place << ": " << failure.what() << "\n";
      read.status = failure.what();
    }
    openReads_.push_back(ReadJson(read));
    // So many new reads go to the pages as the whole board: they are
    // sealed now rather than kept one by one until the next Render.
    if (openReads_.size() - readsRendered_ > kChangedReadsAtMost) {
      wholeBoardNext_ = true;
      SealReads();
      readsRendered_ = 0;
    }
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

bool BoardData::Tick() {
  if (!nextTurn_ || maker_.clock.UtcSeconds() < *nextTurn_) return false;
  nextTurn_.reset();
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

std::vector<BoardData::ClassJson> BoardData::RenderRanking(Snapshot& snapshot, std::string& notes) {
  if (!startList_) return {};
  std::vector<ClassJson> classes;
  std::string problem;
  try {
    const config::EventConfig& event = eventFile_.For(event::RankingEdition(evaluated_));
    const ranking::Ranking ranked =
        ranking::RankEvent(evaluated_, *startList_, rules_, event, corrections_);
    nextTurn_.reset();
    classes = RankingJson<ClassJson>(ranked, event, maker_.clock.UtcSeconds(), nextTurn_);
    const Json notesJson = NotesJson(ranked);
    if (!notesJson.empty()) notes = Dump(notesJson);
    snapshot.printStatus = 200;
    snapshot.printPage = PrintPage(
        ranking::PrintedResultsOf(ranked, maker_.eventName, event::EventDate(event), false));
    std::string document = iof::ResultListDocument(
        ranked, event::ResultListInfoOf(maker_.eventName, event, maker_.clock.UtcSeconds(),
                                        maker_.creator));
    const std::vector<std::string> faults = schema_->Faults(document);
    if (faults.empty()) {
      snapshot.resultListStatus = 200;
      snapshot.resultList = std::move(document);
      documentBroken_ = false;
      return classes;
    }
    // As vintok-results does: a document the schema refuses is not given out.
    problem = event::SchemaRefusal(faults);
  } catch (const std::exception& failure) {
    problem = std::string("the ResultList cannot be made: ") + failure.what() + "\n";
  }
  snapshot.resultListStatus = 500;
  snapshot.resultList = "Not served: " + problem;
  if (!documentBroken_) err_ << "vintok-board: /results.xml not served: " << problem << std::flush;
  documentBroken_ = true;
  return classes;
}

void BoardData::SealReads() {
  size_t sealed = 0;
  for (; openReads_.size() - sealed >= kSealedReads; sealed += kSealedReads)
    sealedReads_.push_back(std::make_shared<const std::string>(
        JoinNewestFirst(openReads_.begin() + static_cast<ptrdiff_t>(sealed),
                        openReads_.begin() + static_cast<ptrdiff_t>(sealed + kSealedReads))));
  openReads_.erase(openReads_.begin(), openReads_.begin() + static_cast<ptrdiff_t>(sealed));
}

std::shared_ptr<const std::string> BoardData::ChangeEvent(
    const std::vector<ClassJson>& ranking, const std::vector<std::string>& parts) const {
  const size_t fresh = openReads_.size() - readsRendered_;
  // A page that has nothing yet, or would be given much, takes the whole board.
  if (version_ == renderedVersion_ || wholeBoardNext_ || fresh > kChangedReadsAtMost ||
      ranking.size() != renderedRanking_.size())
    return nullptr;
  std::string text = "event: change\ndata: {\"from\":" + std::to_string(renderedVersion_);
  for (size_t part = 0; part < parts.size(); ++part)
    if (parts[part] != renderedParts_[part])
      text += ",\"" + std::string(kParts[part]) +
              "\":" + (parts[part].empty() ? std::string("null") : parts[part]);
  std::string classes;
  for (size_t at = 0; at < ranking.size(); ++at) {
    const ClassJson& now = ranking[at];
    const ClassJson& before = renderedRanking_[at];
    if (now.name != before.name) return nullptr;
    if (now.head == before.head && now.rows == before.rows) continue;
    // The rows before `kept` are the page's own, and so are the last `last`
    // but for their positions, which go along; the rows between and the rest
    // of the class (who is still out, which changes with most reads) go whole.
    size_t kept = 0;
    while (kept < now.rows.size() && kept < before.rows.size() &&
           now.rows[kept] == before.rows[kept])
      ++kept;
    size_t last = 0;
    while (kept + last < now.rows.size() && kept + last < before.rows.size() &&
           SameButPosition(now.rows[now.rows.size() - 1 - last],
                           before.rows[before.rows.size() - 1 - last]))
      ++last;
    std::string keep;
    if (kept > 0) keep += "\"keepRows\":" + std::to_string(kept) + ",";
    if (last > 0) {
      keep += "\"keepLast\":" + std::to_string(last) + ",\"positions\":[";
      for (size_t at = now.rows.size() - last; at < now.rows.size(); ++at)
        keep += std::string(at == now.rows.size() - last ? "" : ",") +
                std::string(PositionOf(now.rows[at]));
      keep += "],";
    }
    const std::string json = ClassText(now, kept, now.rows.size() - last);
    classes += (classes.empty() ? "" : ",") + (keep.empty() ? json : "{" + keep + json.substr(1));
  }
  if (!classes.empty()) text += ",\"ranking\":[" + classes + "]";
  text += ",\"reads\":[" +
          JoinNewestFirst(openReads_.end() - static_cast<ptrdiff_t>(fresh), openReads_.end()) +
          "],\"version\":" + std::to_string(version_) + "}\n\n";
  return std::make_shared<const std::string>(std::move(text));
}

void PackAhead(const Snapshot& snapshot) {
  size_t boardSize = 0;
  for (const auto& piece : snapshot.boardPieces) boardSize += piece->size();
  if (boardSize <= kPackAheadAtMost) {
    snapshot.boardJson.Packed();
    snapshot.readsJson.Packed();
  }
  snapshot.rankingJson.Packed();
  snapshot.resultList.Packed();
  snapshot.printPage.Packed();
}

std::shared_ptr<const Snapshot> BoardData::Render() {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->version = version_;
  std::string notes;
  std::vector<ClassJson> ranking = RenderRanking(*snapshot, notes);
  // Conflicts only where the board shows several stations; the source's
  // state only while the board is not live. Each as kParts names them.
  const config::EventConfig& event = eventFile_.For(Edition::Current);
  std::vector<std::string> parts = {
      conflicts_.empty() ? "" : Dump(ConflictsJson(conflicts_)),
      Dump(Json{{"name", maker_.eventName}, {"utcOffset", event.UtcOffset}}), notes,
      sourceState_.empty() ? "" : Dump(Json{{"state", sourceState_}, {"text", sourceText_}})};
  snapshot->changeFrom = renderedVersion_;
  snapshot->changeEvent = ChangeEvent(ranking, parts);
  SealReads();
  readsRendered_ = openReads_.size();
  wholeBoardNext_ = false;

  Pieces reads = {
      std::make_shared<const std::string>(JoinNewestFirst(openReads_.begin(), openReads_.end()))};
  reads.insert(reads.end(), sealedReads_.rbegin(), sealedReads_.rend());
  snapshot->readsJson =
      ServedText::MadeAtFirstUse([pieces = BoardPieces("", reads, "")] { return Joined(pieces); });
  // The board's parts in the order of their names; the reads are joined
  // only when a client asks for the whole board's text.
  const std::string rankingText = RankingText(ranking);
  std::string before = "{", after;
  for (size_t part = 0; part < parts.size(); ++part) {
    if (parts[part].empty()) continue;
    const std::string key = kParts[part];
    if (key < "ranking")
      before += "\"" + key + "\":" + parts[part] + ",";
    else
      after += ",\"" + key + "\":" + parts[part];
  }
  before += R"("ranking":)" + rankingText + R"(,"reads":)";
  after += R"(,"version":)" + std::to_string(version_) + "}";
  snapshot->boardPieces = BoardPieces(before, reads, after);
  snapshot->boardJson =
      ServedText::MadeAtFirstUse([pieces = snapshot->boardPieces] { return Joined(pieces); });
  snapshot->rankingJson = rankingText;

  renderedVersion_ = version_;
  renderedRanking_ = std::move(ranking);
  renderedParts_ = std::move(parts);
  return snapshot;
}

}  // namespace vintok::board
