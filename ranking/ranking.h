#pragma once

// The ranking of every class by ARDF rules, from the verified reads of one
// or more stations, the start list and the class rules. The finish board and
// vintok-results show the same ranking; the ResultList document
// (result_list.h) is written from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/event_config.h"
#include "edition/edition.h"
#include "ranking/class_rules.h"
#include "ranking/start_list.h"
#include "results/evaluation.h"

namespace vintok::ranking {

// One verified read with its evaluation and where it came from.
struct EvaluatedRead {
  std::string startNumberText;  // as typed at the reader
  std::string fobNumberText;
  std::string controlCard;  // the fob's registration number, as the readout archive writes it
  std::string readTime;     // the PC's local time of the read, yyyy-mm-dd hh:nn:ss
  std::string origin;       // where the read was found, e.g. "station2.reads.csv line 7"
  Edition edition = Edition::Current;
  results::Evaluation evaluation;  // evaluated with the event file given to RankEvent
};

// A result's status, named as the IOF names it.
enum class RunStatus { OK, OverTime, MissingPunch, DidNotFinish, DidNotStart };
std::string_view StatusName(RunStatus status);

// One fox of a competitor's result.
struct FoxSplit {
  enum class Kind { Found, Missing, Additional };  // Additional: a fox outside the class
  int fox = 0;
  Kind kind = Kind::Found;
  // Seconds from the start to the fox; none for a missing fox or without a valid start.
  std::optional<int32_t> sinceStart;
};

struct RankingRow {
  Competitor competitor;
  RunStatus status = RunStatus::OK;
  std::optional<int> position;  // OK rows only; equal foxes and equal time share one
  int foxesFound = 0;           // of the class's foxes
  // On the event's clock (epoch seconds of local time). The start is there
  // when the start was valid, the finish when the finish was punched in order.
  std::optional<int32_t> startTime;
  std::optional<int32_t> finishTime;
  std::optional<int32_t> runTime;     // OK and OverTime rows
  std::optional<int32_t> timeBehind;  // OK rows with as many foxes as the first
  // The foxes found in the order they were found, then the class's foxes not
  // found in the class's order.
  std::vector<FoxSplit> splits;
  std::string controlCard;
  std::string fobNumberText;
  std::string readTime;
  std::string origin;
};

struct ClassRanking {
  std::string className;
  Course course;
  // The ranked rows (OK) by position, then OverTime, MissingPunch and
  // DidNotFinish, each by foxes (more first) and time.
  std::vector<RankingRow> rows;
  // The class's competitors of whom no read counts, in start-list order.
  std::vector<Competitor> withoutRead;
};

// A read that does not count, as the reports name it.
struct ReadNote {
  std::string startNumberText;
  std::string fobNumberText;
  std::string controlCard;
  std::string readTime;
  std::string origin;
};

struct Superseded {
  ReadNote earlier;  // the read that no longer counts
  ReadNote counted;  // the start number's last read
};

struct Ranking {
  std::vector<ClassRanking> classes;  // in the order the start list first names them
  // Reads whose start number is not in the start list (or not a start
  // number), in the order given.
  std::vector<ReadNote> unknownStartNumbers;
  // Earlier reads of a start number that was read again; the last read counts.
  std::vector<Superseded> superseded;
  // Reads given more than once (the same read in two archives); each counts once.
  int repeatedReads = 0;
};

// Ranks the reads, each evaluated with `event`. Of the reads of a start
// number the one with the latest read time counts (the later given on equal
// times). A class fox that the event file lacks is never found (see
// CheckAgainstEvent).
Ranking RankEvent(const std::vector<EvaluatedRead>& reads, const StartList& startList,
                  const ClassRules& rules, const config::EventConfig& event);

// Seconds as h:mm:ss ("0:52:05"); negative values get a leading "-".
std::string FormatRunTime(int64_t seconds);

// The plain-text ranking of every class, then the reads that do not count.
std::string RankingText(const Ranking& ranking);

}  // namespace vintok::ranking
