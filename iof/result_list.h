#pragma once

// The IOF XML 3.0 ResultList of a ranking: what results sites, split
// analysis and ranking systems read.

#include <cstdint>
#include <string>

#include "ranking/ranking.h"

namespace vintok::iof {

struct ResultListInfo {
  std::string eventName;
  int eventYear = 0, eventMonth = 0, eventDay = 0;
  int utcOffsetHours = 0;  // the event file's UTC offset: every time carries it
  int openHour = 0;        // the event file's OpenHour: the event's start
  int64_t createdUtc = 0;  // when the document is made, epoch seconds UTC
  // Complete: every competitor is in (after the last finisher); those
  // without a read are DidNotStart. Otherwise a Snapshot, without them.
  bool complete = false;
  std::string creator;  // the program, e.g. "vintok-results 1.01"
};

// The document's bytes (UTF-8). It is not checked here: see IofSchema.
// Event: Name, StartTime (date and OpenHour). Person: sex, Ids, Name,
// Nationality; Organisation: Id, Name, ShortName, Country; each as the start
// list gives them. Result: BibNumber, StartTime and FinishTime (when valid),
// Time and TimeBehind (in seconds), Position, Status, Score type "Foxes" (the
// foxes of the class found), one SplitTime per fox found (seconds since the
// start; "Additional" for a fox outside the class) and per class fox missed
// ("Missing"), ControlCard (the fob's registration number, punchingSystem
// "KESTRIX").
std::string ResultListDocument(const ranking::Ranking& ranking, const ResultListInfo& info);

// A time on the event's clock (epoch seconds of local time) as an IOF date
// and time with the offset: "2012-06-19T10:00:00+02:00".
std::string IofDateTime(int64_t localSeconds, int utcOffsetHours);

}  // namespace vintok::iof
