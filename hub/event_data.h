#pragma once

// The event's data in the hub: the event file, the start list and the class
// rules, stored by the organiser, every version kept, and taken by the board
// and the results tool so that one change reaches every screen.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hub/hub_connection.h"

namespace vintok::hub {

enum class EventDataKind { EventFile, StartList, ClassRules };

// How the kind is named to the operator: "the event file", ...
std::string_view KindText(EventDataKind kind);

// One stored version of a file of the event's data.
struct EventData {
  int version = 0;    // 1 for the first stored, one more for each change
  std::string name;   // the file's own name, as it was stored from ("vintok.ini")
  std::string bytes;  // the file, byte for byte
};

// Stores `bytes` as the newest version of `kind` when they differ from the
// newest the hub holds; run it in a transaction (HubConnection::InTransaction),
// in which two organisers at once wait for each other. Returns
// the version the hub now holds and whether it was made now. Only the
// organiser (the schema's owner) may store: HubError for any other login.
struct Stored {
  int version = 0;
  bool made = false;
};
Stored StoreEventData(HubConnection& hub, EventDataKind kind, const std::string& name,
                      const std::string& bytes);

// The newest version of `kind`, or nothing when none was stored.
std::optional<EventData> NewestEventData(HubConnection& hub, EventDataKind kind);

// The newest version of every kind, as "event 2,start-list 1": it changes
// whenever any of them does.
std::string EventDataVersions(HubConnection& hub);

// A stored version as messages name it: "vintok.ini (the hub's version 2)".
std::string HubFileName(const EventData& data);

// What the hub gave for the files of the event's data a program was not
// given: the newest version of each kind it holds, by its HubFileName (for
// disk::HeldFiles), and their names as the program says them ("vintok.ini
// (the hub's version 2), ...").
struct HubEventFiles {
  std::map<std::string, std::string> files;
  std::string taken;
};

// Fills each empty one of `eventFile`, `startList` and `classRules` with
// the HubFileName of the hub's newest version of it, where the hub holds
// one, all from one snapshot of the hub at `conninfo` (not asked when none
// is empty), its answers waited for on `clock`. Throws std::runtime_error
// with the FailureText of a hub that fails.
HubEventFiles TakeEventData(const std::string& conninfo, clock::Clock& clock,
                            std::string& eventFile, std::string& startList,
                            std::string& classRules);

// Ends the refusal of a program that was given no event file (or start
// list) when the hub holds none either.
inline constexpr const char* kNoneInTheHub =
    ", and the hub holds none (vintok-sync --init stores the event's data there)";

}  // namespace vintok::hub
