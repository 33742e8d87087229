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
#include "ranking/corrections.h"
#include "ranking/start_list.h"
#include "readout/evaluation.h"

namespace vintok::ranking {

// One verified read with its evaluation and where it came from.
struct EvaluatedRead {
  std::string startNumberText;  // as typed at the reader
  std::string fobNumberText;
  std::string controlCard;  // the fob's registration number, as the readout archive writes it
  std::string readTime;     // the PC's local time of the read, yyyy-mm-dd hh:nn:ss
  std::string utcTime;      // the same moment in UTC; empty where the archive does not keep it
  std::string origin;       // where the read was found, e.g. "station2.reads.csv line 7"
  // The archive (its path, or its station in the hub) and its line there:
  // within one archive the later line is the later read.
  std::string source;
  int line = 0;
  Edition edition = Edition::Current;
  readout::Evaluation evaluation;  // evaluated with the event file given to RankEvent
};

// A result's status, named as the IOF names it, in the order the ranking
// lists them. Finished: a result held until an organiser decides a conflict
// (IOF: finished but not yet validated).
enum class RunStatus {
  OK,
  Finished,
  OverTime,
  MissingPunch,
  DidNotFinish,
  Disqualified,
  DidNotStart
};
std::string_view StatusName(RunStatus status);
// The status as the text ranking and the board show it: the IOF name, but
// "Conflict" for a held result.
std::string_view StatusShown(RunStatus status);

// The status one read gives its runner on `course`, before any correction or
// decision: what the finish board shows beside the read.
RunStatus StatusOfRead(const EvaluatedRead& read, const Course& course,
                       const config::EventConfig& event);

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
  // OK rows: behind the first of those with as many foxes, as the finish
  // board shows it.
  std::optional<int32_t> behindFoxLeader;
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
  // The two reads hold other punches (a second finish punch, a read after a
  // correction of the fob): the organiser should know which one counts.
  bool punchesDiffer = false;
};

// A start number whose result waits for an organiser's decision: it was read
// with more than one fob, or with a fob other than the start list's card for
// it. Its row is held (status Finished, no position) until a correction names
// the read that counts.
struct FobConflict {
  Competitor competitor;
  std::vector<ReadNote> reads;  // every read of the start number, earliest first
  bool otherFobs = false;       // read with more than one fob
  bool notListedCard = false;   // read with a fob that is not the start list's card
};

// A correction as the ranking applied it.
struct AppliedCorrection {
  Correction correction;
  Competitor competitor;
  std::vector<ReadNote> notCounted;  // reads a DidNotStart or a Counts set aside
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
  // Start numbers whose result needs a decision, by start number.
  std::vector<FobConflict> conflicts;
  // The corrections applied, by start number.
  std::vector<AppliedCorrection> corrections;
  // Reads made after the PC's clock went back (a later line of an archive
  // with an earlier UTC time), e.g. "station1.reads.csv line 3: read
  // 2012-06-19 10:27:00 UTC (2012-06-19 12:27:00 on the PC), after 2012-06-19
  // 10:30:00 UTC at line 2"; within their archive they still count as the
  // later reads.
  std::vector<std::string> clockSteps;
  // Corrections that the reads leave nothing to apply to, e.g.
  // "corrections.txt line 4: start number 5 has no read".
  std::vector<std::string> correctionFaults;
};

// Ranks the reads, each evaluated with `event`, and applies `corrections`.
// Of the reads of a start number the last one counts: within one archive
// that keeps the UTC time the later line, whatever its time says (one writer
// appends in order); across archives the later UTC time, or the later PC time
// where an archive does not keep the UTC time, as within such an archive (the
// later given on equal times); read with different fobs, the one of the
// fob a Counts correction names. A class fox that the event file lacks is
// never found (see CheckAgainstEvent).
Ranking RankEvent(const std::vector<EvaluatedRead>& reads, const StartList& startList,
                  const ClassRules& rules, const config::EventConfig& event,
                  const Corrections& corrections = {});

// Seconds as h:mm:ss ("0:52:05"); negative values get a leading "-".
std::string FormatRunTime(int64_t seconds);

// What the ranking tells besides its rows, as the text ranking and the board
// show it: a heading, then one text a line.
struct NoteGroup {
  std::string heading;
  std::vector<std::string> lines;
};
// "M21: foxes 1 2 3 4 5, time limit 2:00:00"
std::string ClassHeading(const ClassRanking& ranked);

// The results that need a decision (standard error tells them too).
NoteGroup DecisionNotes(const Ranking& ranking);
// The results that need a decision, then the reads that do not count; a
// group without lines is left out.
std::vector<NoteGroup> RankingNotes(const Ranking& ranking);

// The plain-text ranking of every class, then the notes. With `withoutRead`
// (the event is over) each class lists its competitors without a read as
// DidNotStart after its rows.
std::string RankingText(const Ranking& ranking, bool withoutRead = false);

}  // namespace vintok::ranking
