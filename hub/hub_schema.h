#pragma once

// The hub's schema: the SQL files of hub/schema, built into the programs,
// each named by its version ("001_station_reads.sql" is version 1).

#include <string_view>
#include <vector>

#include "hub/hub_connection.h"

namespace vintok::hub {

struct SchemaChange {
  int version = 0;
  std::string_view file;
  std::string_view sql;
};

// Every change, in the order of its version.
const std::vector<SchemaChange>& SchemaChanges();

// Brings the hub's schema to the newest version: the changes it lacks are
// made, in order and together with their versions in one transaction, so
// that a failure leaves the schema as it was. Two at once wait for each
// other. Returns the versions made now (none when it is up to date). Throws
// HubError.
std::vector<int> InitHub(HubConnection& hub);

}  // namespace vintok::hub
