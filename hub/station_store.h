#pragma once

// What a station's sync asks of the hub: the right to ship its archive, how
// far the hub got with it, and the records it adds.

#include <string>
#include <string_view>
#include <vector>

#include "hub/hub_connection.h"
#include "results/readout_archive.h"

namespace vintok::hub {

// Whether `name` can name a station: 1 to 64 letters, digits, '.', '_', '-'.
bool IsStationName(std::string_view name);

// Takes the right to ship `station`'s archive, held until the connection
// ends (a killed sync loses it with its connection). False while another
// connection holds it.
bool ClaimStation(HubConnection& hub, const std::string& station);

// A record the hub holds from a station's archive.
struct ShippedRecord {
  int line = 0;
  uint64_t offset = 0;
  std::string bytes;
};

// Every record the hub holds from `station`, in the order of its archive.
std::vector<ShippedRecord> ShippedRecords(HubConnection& hub, const std::string& station);

// Adds `records` of `station`'s archive in one transaction: all of them or
// none. A record whose place the hub holds already changes nothing.
void ShipRecords(HubConnection& hub, const std::string& station,
                 const std::vector<results::ArchiveEntry>& records);

}  // namespace vintok::hub
