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
// results service matches competitors by id, not by name. Throws StartListError
// "<fileName>: line <n>: <element>: <reason>" for a document that is not
// XML, not a StartList, or lacks what a competitor needs.
ranking::StartList ReadIofStartList(std::string_view bytes, const std::string& fileName);

// A start list in either form: IOF XML when the text starts with "<" (after
// a byte-order mark and blanks), CSV otherwise.
ranking::StartList ReadStartList(std::string_view bytes, const std::string& fileName);

}  // namespace vintok::iof
