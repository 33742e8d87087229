#pragma once

// The event's data an organiser stores in the hub with vintok-sync --init:
// each file checked as the board and vintok-results read it, then stored as
// a new version where it changed.

#include <ostream>
#include <string>

#include "disk/file_system.h"
#include "hub/hub_connection.h"

namespace vintok::sync {

// The files given; an empty path is not stored.
struct EventDataFiles {
  std::string eventFile, startList, classRules;
  bool Empty() const { return eventFile.empty() && startList.empty() && classRules.empty(); }
};

// Checks every file given (the class rules against the event file and the
// start list, given or the hub's), then stores each that differs from the
// hub's newest version as a new one, all in one transaction; says on `out`
// what the hub holds now. Throws std::runtime_error naming a file that
// cannot be read or is wrong (nothing is stored then), and HubError.
void StoreEventDataFiles(hub::HubConnection& hub, disk::FileSystem& files,
                         const EventDataFiles& given, std::ostream& out);

}  // namespace vintok::sync
