#pragma once

// The hub read back, for the board and the results tool: every station's
// reads in the order they reached it, pushed as they arrive, and the start
// numbers read at more than one station.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hub/hub_connection.h"
#include "readout/readout_archive.h"

namespace vintok::hub {

struct HubRead {
  int64_t id = 0;  // the order the reads reached the hub in
  std::string station;
  readout::ArchiveEntry entry;  // its place in the station's archive, its bytes and the read
  // The file name of the station's archive, as its sync last reported it; ""
  // from a sync that never reported (before the hub knew reports).
  std::string archive;
};

// The reads with an id above `afterId`, in id order, at most `limit`. A
// record that is not a read (which no sync ships) is left out.
std::vector<HubRead> ReadHub(HubConnection& hub, int64_t afterId, int limit = 10000);

// How far a follower of the hub got: for each station, the end of the last
// of its records it has seen (its offset in the station's archive).
using HubPlaces = std::map<std::string, uint64_t>;

// The reads past `places`, in id order, at most `limit`; `places` moves on
// past every record returned or left out. Ids are handed out as inserts
// begin, not as they commit, so a follower that asked only for ids above the
// last it saw could miss a station's read committed a moment after another
// station's; a station's own records commit in the order of its archive
// (one sync at a time), so its place in the archive misses nothing.
std::vector<HubRead> ReadHubSince(HubConnection& hub, HubPlaces& places, int limit = 10000);

// From now on the connection hears of every insert: WaitForReads returns as
// soon as reads may have arrived.
void ListenForReads(HubConnection& hub);
// True when reads arrived within `wait` (ListenForReads first). Throws
// HubError when the connection is lost.
bool WaitForReads(HubConnection& hub, std::chrono::milliseconds wait);

// One start number read at more than one station: both reads are kept and
// shown, never merged.
struct StartNumberConflict {
  std::string startNumber;            // as the first of its reads has it
  std::vector<std::string> stations;  // in the order of their first read of it
  std::vector<int64_t> ids;           // every read of it, in id order
};

// Start numbers are the same when they are the same number ("012" and
// "12"), or the same text where they are not numbers: the same key.
std::string StartNumberKey(const std::string& startNumber);

// The conflicts among `reads`, in the order of their first read, start
// numbers compared by StartNumberKey.
std::vector<StartNumberConflict> FindConflicts(const std::vector<HubRead>& reads);

// A conflict as the reports name it, each read with its time and place:
// "Start number 13 was read at station1 and station2: read 2012-06-19
// 11:30:10 (station1: ibutton.reads.csv line 9), read 2012-06-19 11:41:15
// (station2: ibutton.reads.csv line 3)".
// `reads` holds the conflict's reads.
std::string ConflictText(const StartNumberConflict& conflict, const std::vector<HubRead>& reads);

// Where a read of the hub came from, as the reports name it: its station,
// then the line of the station's archive, "finish-2: ibutton.reads.csv line
// 4" ("finish-2 line 4" where the hub does not know the archive's name).
std::string ReadOrigin(const HubRead& read);

}  // namespace vintok::hub
