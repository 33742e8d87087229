#pragma once

// Each station as the referee sees it: what its sync reports of itself to
// the hub, and what the hub holds of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/hub_connection.h"

namespace vintok::hub {

// How a station's sync reports its archive: its file name, the records it
// holds and the byte its last whole record ends at. Said before the records
// are shipped, and every few seconds while the sync is idle (which tells
// the hub it is alive). Only for the login's own station.
struct ArchiveReport {
  std::string archive;  // the file's own name ("ibutton.reads.csv")
  uint64_t records = 0;
  uint64_t bytes = 0;
};
void ReportStation(HubConnection& hub, const ArchiveReport& report);

struct StationState {
  std::string station;
  bool connected = false;  // its sync holds the station and reported within 15 s
  std::string archive;     // its archive's file name, as its sync reported it; "" if it never did
  std::string lastRead;    // the PC time of the last read the hub holds from it; "" if none
  int64_t shipped = 0;     // records the hub holds from it
  int64_t backlog = 0;     // records its archive held, by its last report, that the hub does not
  std::string reported;    // UTC time of its sync's last report, "2012-06-19 09:30:10"; "" if none
};

// Every station: each station's login, each that reported, each with reads;
// by name.
std::vector<StationState> StationStates(HubConnection& hub);

}  // namespace vintok::hub
