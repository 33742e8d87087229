#pragma once

// A start list in the IOF XML 3.0 form (StartList), as entry and start-draw
// programs export it.

#include <string>
#include <string_view>

#include "ranking/start_list.h"

namespace vintok::iof {

// Reads a StartList document: every PersonStart of every ClassStart gives a
// competitor from Start/BibNumber, Person/Name (Family, Given), Person's Ids
// (with their types) and sex, Person/Nationality's code, Organisation's Id,
// Name, ShortName and Country, the ClassStart's Class/Name and
// Start/ControlCard where present: the ResultList carries them on, so that a
// results service matches competitors by id, not by name. A Start/StartTime
// with an offset ("10:00:00+02:00", "08:00:00Z") is moved to the event's
// clock, UTC + `eventUtcOffsetHours` (the event file's UTCoffset); one
// without is the event's own. Throws StartListError
// "<fileName>: line <n>: <element>: <reason>" for a document that is not
// XML, not a StartList, or lacks what a competitor needs, and for a start
// time that falls on another day at the event.
ranking::StartList ReadIofStartList(std::string_view bytes, const std::string& fileName,
                                    int eventUtcOffsetHours);

// A start list in either form: IOF XML when the text starts with "<" (after
// a byte-order mark and blanks), CSV otherwise (its times are the event's).
ranking::StartList ReadStartList(std::string_view bytes, const std::string& fileName,
                                 int eventUtcOffsetHours);

}  // namespace vintok::iof
