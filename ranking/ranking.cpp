#include "ranking/ranking.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "edition/edition_rules.h"
#include "ranking/utf8_text.h"
#include "text/int_text.h"

namespace vintok::ranking {
namespace {

// What a read's evaluation says about the run.
struct RunFacts {
  bool startValid = false;
  bool finishPunched = false;  // a valid finish punch, in order or not
  bool finishInOrder = false;
  std::map<int, int32_t> foxTimes;  // every fox of the event found, by fox number
};

bool HasLine(const readout::Evaluation& e, std::string_view line) {
  return std::find(e.ErrorLines.begin(), e.ErrorLines.end(), line) != e.ErrorLines.end();
}

RunFacts FactsOf(const EvaluatedRead& read, const config::EventConfig& event) {
  const readout::Evaluation& e = read.evaluation;
  const EditionRules& rules = RulesOf(read.edition);
  RunFacts facts;
  facts.startValid = !HasLine(e, rules.startErrorLine);
  facts.finishInOrder = !HasLine(e, rules.finishErrorLine);
  facts.finishPunched = facts.finishInOrder;
  // When the finish was out of order, the fallback finish was added after
  // the valid punches; the finish slot among those was punched.
  for (int p = 0; !facts.finishInOrder && p < e.PunchCount - 1; ++p)
    if (readout::SlotAt(e, p) == event.FinishControl) facts.finishPunched = true;
  for (int slot = 0; slot < config::kSlotCount; ++slot) {
    const auto s = static_cast<size_t>(slot);
    const int fox = event.FoxNumbers[s];
    if (fox <= 0 || slot == event.StartControl || slot == event.FinishControl) continue;
    if (e.PunchTable[s] == readout::kNoPunchTime) continue;
    const auto [at, added] = facts.foxTimes.emplace(fox, e.PunchTable[s]);
    if (!added) at->second = std::min(at->second, e.PunchTable[s]);
  }
  return facts;
}

ReadNote NoteOf(const EvaluatedRead& read) {
  return {read.startNumberText, read.fobNumberText, read.controlCard, read.readTime, read.origin};
}

// Two reads are the same read when they were made at the same moment from
// the same fob with the same entries and evaluate alike.
std::string IdentityOf(const EvaluatedRead& read) {
  std::string key = read.readTime + '\n' + read.controlCard + '\n' + read.startNumberText + '\n' +
                    read.fobNumberText + '\n' + std::to_string(read.evaluation.StartTime) + '\n';
  for (const int32_t value : read.evaluation.PunchTable) key += std::to_string(value) + ',';
  return key;
}

// Whether `a` was read before `b`, two reads of different archives: by the
// UTC time where both archives keep it (it does not step with the time zone
// or summer time), else by the PC's time, as archives begun before it was
// kept always were.
bool ReadBefore(const EvaluatedRead& a, const EvaluatedRead& b) {
  if (!a.utcTime.empty() && !b.utcTime.empty()) return a.utcTime < b.utcTime;
  return a.readTime < b.readTime;
}

// The reads of each archive by line, in the order their archives first come.
// A read of an archive that does not keep the UTC time (begun before it was
// kept, perhaps put together or sorted by hand) stands alone and is ordered
// by its PC time, as such reads always were; so does a read without a line.
std::vector<std::vector<const EvaluatedRead*>> ByArchive(
    const std::vector<const EvaluatedRead*>& reads) {
  std::vector<std::vector<const EvaluatedRead*>> archives;
  std::map<std::string, size_t> indexOf;
  for (const EvaluatedRead* read : reads) {
    if (read->line <= 0 || read->utcTime.empty()) {
      archives.push_back({read});
      continue;
    }
    const auto [at, added] = indexOf.try_emplace(read->source, archives.size());
    if (added) archives.emplace_back();
    archives[at->second].push_back(read);
  }
  for (auto& archive : archives)
    std::stable_sort(
        archive.begin(), archive.end(),
        [](const EvaluatedRead* a, const EvaluatedRead* b) { return a->line < b->line; });
  return archives;
}

// `reads` in the order they were made: one writer appends to an archive in
// order, so within an archive that keeps the UTC time the later line is the
// later read whatever its time says (a clock set back); the archives are
// merged by ReadBefore, the earlier given first on equal times.
std::vector<const EvaluatedRead*> InReadOrder(const std::vector<const EvaluatedRead*>& reads) {
  const std::vector<std::vector<const EvaluatedRead*>> archives = ByArchive(reads);
  std::vector<size_t> next(archives.size(), 0);
  std::vector<const EvaluatedRead*> ordered;
  while (ordered.size() < reads.size()) {
    std::optional<size_t> first;
    for (size_t a = 0; a < archives.size(); ++a) {
      if (next[a] == archives[a].size()) continue;
      if (!first || ReadBefore(*archives[a][next[a]], *archives[*first][next[*first]])) first = a;
    }
    ordered.push_back(archives[*first][next[*first]++]);
  }
  return ordered;
}

// The reads whose UTC time goes back from the line before them in their
// archive: the PC's clock was set back in between (a change of time zone or
// summer time moves only the PC's local time).
std::vector<std::string> ClockSteps(const std::vector<const EvaluatedRead*>& reads) {
  std::vector<std::string> steps;
  for (const auto& archive : ByArchive(reads)) {
    for (size_t i = 1; i < archive.size(); ++i) {
      const EvaluatedRead &before = *archive[i - 1], &read = *archive[i];
      if (!ReadBefore(read, before)) continue;
      steps.push_back(read.origin + ": read " + read.utcTime + " UTC (" + read.readTime +
                      " on the PC), after " + before.utcTime + " UTC at line " +
                      std::to_string(before.line));
    }
  }
  return steps;
}

int StatusOrder(RunStatus status) { return static_cast<int>(status); }

// The reads of one start number, earliest first: whether they need a
// decision. Kept apart from which read counts: that is the order's business.
std::optional<FobConflict> ConflictOf(const std::vector<const EvaluatedRead*>& reads,
                                      const Competitor& competitor) {
  FobConflict conflict;
  conflict.competitor = competitor;
  for (const EvaluatedRead* read : reads) {
    conflict.reads.push_back(NoteOf(*read));
    if (!EqualIgnoringCase(read->controlCard, reads.front()->controlCard))
      conflict.otherFobs = true;
    if (!competitor.controlCard.empty() &&
        !EqualIgnoringCase(read->controlCard, competitor.controlCard))
      conflict.notListedCard = true;
  }
  if (!conflict.otherFobs && !conflict.notListedCard) return std::nullopt;
  return conflict;
}

RunStatus StatusOf(const RunFacts& facts, int32_t runTime, const Course& course) {
  if (!facts.finishPunched) return RunStatus::DidNotFinish;
  if (!facts.startValid || !facts.finishInOrder) return RunStatus::MissingPunch;
  if (runTime > course.timeLimitSeconds) return RunStatus::OverTime;
  return RunStatus::OK;
}

RankingRow RowOf(const EvaluatedRead& read, const Competitor& competitor, const Course& course,
                 const config::EventConfig& event) {
  const RunFacts facts = FactsOf(read, event);
  const readout::Evaluation& e = read.evaluation;
  RankingRow row;
  row.competitor = competitor;
  row.controlCard = read.controlCard;
  row.fobNumberText = read.fobNumberText;
  row.readTime = read.readTime;
  row.origin = read.origin;
  if (facts.startValid) row.startTime = e.StartTime;
  if (facts.finishInOrder) row.finishTime = e.FinishTime;

  const std::set<int> classFoxes(course.foxes.begin(), course.foxes.end());
  std::vector<std::pair<int32_t, int>> found;  // time, fox
  for (const auto& [fox, time] : facts.foxTimes) found.emplace_back(time, fox);
  std::sort(found.begin(), found.end());
  for (const auto& [time, fox] : found) {
    FoxSplit split{fox, FoxSplit::Kind::Found, std::nullopt};
    if (classFoxes.count(fox) == 0)
      split.kind = FoxSplit::Kind::Additional;
    else
      ++row.foxesFound;
    if (facts.startValid) split.sinceStart = time - e.StartTime;
    row.splits.push_back(split);
  }
  for (const int fox : course.foxes)
    if (facts.foxTimes.count(fox) == 0) row.splits.push_back({fox, FoxSplit::Kind::Missing, {}});

  row.status = StatusOf(facts, e.RunTime, course);
  if (row.status == RunStatus::OK || row.status == RunStatus::OverTime) row.runTime = e.RunTime;
  return row;
}

bool IsFob(const EvaluatedRead& read, std::string_view fob) {
  return EqualIgnoringCase(read.controlCard, fob) || read.fobNumberText == fob;
}

// A Finish correction: the run time from the valid start to the given finish.
void CorrectFinish(RankingRow& row, const Correction& finish, const Course& course,
                   const config::EventConfig& event, Ranking& ranking) {
  const auto fault = [&](const std::string& reason) {
    ranking.correctionFaults.push_back(finish.where + ": start number " +
                                       std::to_string(finish.startNumber) + " " + reason);
  };
  if (!row.startTime) return fault("has no valid start: a finish time gives no run time");
  const auto at = static_cast<int32_t>(config::EventMidnight(event) + finish.finishSecondOfDay);
  if (at <= *row.startTime) return fault("started after that finish time");
  row.finishTime = at;
  row.runTime = at - *row.startTime;
  if (row.status != RunStatus::Finished)
    row.status = *row.runTime > course.timeLimitSeconds ? RunStatus::OverTime : RunStatus::OK;
  ranking.corrections.push_back({finish, row.competitor, {}});
}

// The row of a start number read at least once, corrections applied.
RankingRow RowOfReads(std::vector<const EvaluatedRead*> reads, const Competitor& competitor,
                      const Course& course, const config::EventConfig& event,
                      const Corrections& corrections, Ranking& ranking) {
  const int number = competitor.startNumber;
  if (const Correction* notStarted = corrections.Find(number, Correction::Kind::DidNotStart)) {
    AppliedCorrection applied{*notStarted, competitor, {}};
    for (const EvaluatedRead* read : reads) applied.notCounted.push_back(NoteOf(*read));
    ranking.corrections.push_back(std::move(applied));
    RankingRow row;
    row.competitor = competitor;
    row.status = RunStatus::DidNotStart;
    return row;
  }
  bool decided = false;
  if (const Correction* counts = corrections.Find(number, Correction::Kind::Counts)) {
    AppliedCorrection applied{*counts, competitor, {}};
    std::vector<const EvaluatedRead*> chosen;
    for (const EvaluatedRead* read : reads) {
      if (IsFob(*read, counts->fob))
        chosen.push_back(read);
      else
        applied.notCounted.push_back(NoteOf(*read));
    }
    if (chosen.empty()) {
      ranking.correctionFaults.push_back(counts->where + ": start number " +
                                         std::to_string(number) + " has no read of fob " +
                                         counts->fob);
    } else {
      reads = chosen;
      decided = true;
      ranking.corrections.push_back(std::move(applied));
    }
  }
  const EvaluatedRead& last = *reads.back();
  RankingRow row = RowOf(last, competitor, course, event);
  std::optional<FobConflict> conflict = decided ? std::nullopt : ConflictOf(reads, competitor);
  if (conflict) {
    row.status = RunStatus::Finished;
    ranking.conflicts.push_back(std::move(*conflict));
  } else {
    for (size_t i = 0; i + 1 < reads.size(); ++i)
      ranking.superseded.push_back({NoteOf(*reads[i]), NoteOf(last),
                                    reads[i]->evaluation.PunchTable != last.evaluation.PunchTable});
  }
  if (const Correction* finish = corrections.Find(number, Correction::Kind::Finish))
    CorrectFinish(row, *finish, course, event, ranking);
  if (const Correction* out = corrections.Find(number, Correction::Kind::Disqualified)) {
    row.status = RunStatus::Disqualified;
    ranking.corrections.push_back({*out, competitor, {}});
  }
  return row;
}

// A competitor without a read: a row only when a correction gives one.
std::optional<RankingRow> RowWithoutRead(const Competitor& competitor,
                                         const Corrections& corrections, Ranking& ranking) {
  std::optional<RankingRow> row;
  for (const Correction& c : corrections.corrections) {
    if (c.startNumber != competitor.startNumber) continue;
    if (c.kind == Correction::Kind::DidNotStart || c.kind == Correction::Kind::Disqualified) {
      row.emplace();
      row->competitor = competitor;
      row->status = c.kind == Correction::Kind::DidNotStart ? RunStatus::DidNotStart
                                                            : RunStatus::Disqualified;
      ranking.corrections.push_back({c, competitor, {}});
    } else {
      ranking.correctionFaults.push_back(c.where + ": start number " +
                                         std::to_string(c.startNumber) + " has no read");
    }
  }
  return row;
}

// Ranked rows first; within a status more foxes, then the shorter time.
bool Before(const RankingRow& a, const RankingRow& b) {
  if (a.status != b.status) return StatusOrder(a.status) < StatusOrder(b.status);
  if (a.foxesFound != b.foxesFound) return a.foxesFound > b.foxesFound;
  const int64_t ta = a.runTime.value_or(INT64_MAX), tb = b.runTime.value_or(INT64_MAX);
  if (ta != tb) return ta < tb;
  return a.competitor.startNumber < b.competitor.startNumber;
}

void Order(ClassRanking& ranked) {
  std::vector<RankingRow>& rows = ranked.rows;
  std::sort(rows.begin(), rows.end(), Before);
  size_t leader = 0;  // the first of the rows with as many foxes as this one
  for (size_t i = 0; i < rows.size() && rows[i].status == RunStatus::OK; ++i) {
    const bool sameFoxes = i > 0 && rows[i].foxesFound == rows[i - 1].foxesFound;
    const bool tied = sameFoxes && rows[i].runTime == rows[i - 1].runTime;
    rows[i].position = tied ? rows[i - 1].position : static_cast<int>(i) + 1;
    if (!sameFoxes) leader = i;
    rows[i].behindFoxLeader = *rows[i].runTime - *rows[leader].runTime;
    if (rows[i].foxesFound == rows[0].foxesFound) rows[i].timeBehind = rows[i].behindFoxLeader;
  }
}

}  // namespace

std::string_view StatusName(RunStatus status) {
  switch (status) {
    case RunStatus::OK:
      return "OK";
    case RunStatus::Finished:
      return "Finished";
    case RunStatus::OverTime:
      return "OverTime";
    case RunStatus::MissingPunch:
      return "MissingPunch";
    case RunStatus::DidNotFinish:
      return "DidNotFinish";
    case RunStatus::Disqualified:
      return "Disqualified";
    case RunStatus::DidNotStart:
      return "DidNotStart";
  }
  return "";
}

RunStatus StatusOfRead(const EvaluatedRead& read, const Course& course,
                       const config::EventConfig& event) {
  return StatusOf(FactsOf(read, event), read.evaluation.RunTime, course);
}

std::string_view StatusShown(RunStatus status) {
  return status == RunStatus::Finished ? "Conflict" : StatusName(status);
}

Ranking RankEvent(const std::vector<EvaluatedRead>& reads, const StartList& startList,
                  const ClassRules& rules, const config::EventConfig& event,
                  const Corrections& corrections) {
  Ranking ranking;
  std::unordered_map<std::string, size_t> classIndex;
  for (const Competitor& c : startList.Competitors()) {
    if (classIndex.emplace(c.className, ranking.classes.size()).second)
      ranking.classes.push_back({c.className, CourseOf(rules, c.className, event), {}, {}});
  }

  // Each read once; then the last read of every start number.
  std::unordered_set<std::string> seen;
  std::vector<const EvaluatedRead*> unique;
  std::map<int, std::vector<const EvaluatedRead*>> byStartNumber;
  for (const EvaluatedRead& read : reads) {
    if (!seen.insert(IdentityOf(read)).second) {
      ++ranking.repeatedReads;
      continue;
    }
    unique.push_back(&read);
    const int startNumber = ParseStartNumber(read.startNumberText);
    if (startNumber < 0 || startList.Find(startNumber) == nullptr) {
      ranking.unknownStartNumbers.push_back(NoteOf(read));
      continue;
    }
    byStartNumber[startNumber].push_back(&read);
  }

  ranking.clockSteps = ClockSteps(unique);

  std::set<int> counted;
  for (auto& [startNumber, list] : byStartNumber) {
    list = InReadOrder(list);
    const Competitor& competitor = *startList.Find(startNumber);
    ClassRanking& ranked = ranking.classes[classIndex.at(competitor.className)];
    ranked.rows.push_back(RowOfReads(list, competitor, ranked.course, event, corrections, ranking));
    counted.insert(startNumber);
  }
  for (const Competitor& c : startList.Competitors()) {
    if (counted.count(c.startNumber) != 0) continue;
    ClassRanking& ranked = ranking.classes[classIndex.at(c.className)];
    if (std::optional<RankingRow> row = RowWithoutRead(c, corrections, ranking))
      ranked.rows.push_back(std::move(*row));
    else
      ranked.withoutRead.push_back(c);
  }
  for (ClassRanking& ranked : ranking.classes) Order(ranked);
  return ranking;
}

std::string FormatRunTime(int64_t seconds) {
  std::string sign;
  if (seconds < 0) sign = "-", seconds = -seconds;
  return sign + std::to_string(seconds / 3600) + ":" + text::TwoDigitText(seconds / 60 % 60) + ":" +
         text::TwoDigitText(seconds % 60);
}

}  // namespace vintok::ranking
