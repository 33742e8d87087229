#pragma once

// The hub read back, for the board and the results tool: every station's
// reads in the order they reached it, pushed as they arrive, and the start
// numbers read at more than one station.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hub/hub_connection.h"
#include "results/readout_archive.h"

namespace vintok::hub {

struct HubRead {
  int64_t id = 0;  // the order the reads reached the hub in
  std::string station;
  results::ArchiveEntry entry;  // its place in the station's archive, its bytes and the read
};

// The reads with an id above `afterId`, in id order, at most `limit`. A
// record that is not a read (which no sync ships) is left out.
std::vector<HubRead> ReadHub(HubConnection& hub, int64_t afterId, int limit = 10000);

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

// The conflicts among `reads`, in the order of their first read. Start
// numbers are the same when they are the same number ("012" and "12"), or
// the same text where they are not numbers.
std::vector<StartNumberConflict> FindConflicts(const std::vector<HubRead>& reads);

}  // namespace vintok::hub
