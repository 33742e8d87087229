#pragma once

// What a station's sync asks of the hub: the right to ship its archive, how
// far the hub got with it, and the records it adds.

#include <string>
#include <string_view>
#include <vector>

#include "hub/hub_connection.h"
#include "readout/readout_archive.h"

namespace vintok::hub {

// Whether `name` can name a station: 1 to 64 letters, digits, '.', '_', '-'.
bool IsStationName(std::string_view name);

// The name the hub knows this connection's login by: the only station it
// may ship, claim and add reads for.
std::string LoginName(HubConnection& hub);

// Takes the right to ship the login's station's archive, held until the
// connection ends (a killed sync loses it with its connection). False while
// another connection holds it. Only a station's login may take it.
bool ClaimStation(HubConnection& hub);

// A record the hub holds from a station's archive.
struct ShippedRecord {
  int line = 0;
  uint64_t offset = 0;
  std::string bytes;
};

// Every record the hub holds from `station`, in the order of its archive.
std::vector<ShippedRecord> ShippedRecords(HubConnection& hub, const std::string& station);

// Adds `records` of the login's station's archive in one transaction: all
// of them or none. A record whose place the hub holds already with the same
// line and bytes changes nothing; with others, HubError with the code
// kRecordClash names both and nothing is added.
void ShipRecords(HubConnection& hub, const std::vector<readout::ArchiveEntry>& records);

// The code of the hub's refusal of a record whose place it holds with other
// bytes.
inline constexpr const char* kRecordClash = "VK001";

}  // namespace vintok::hub
