#pragma once

// The hub's schema: the SQL files of hub/schema, built into the programs,
// each named by its version ("001_station_reads.sql" is version 1). Where a
// file says :lock_class (as psql would take a variable), it means the class
// of the hub's advisory locks, kLockClass.

#include <string>
#include <string_view>
#include <vector>

#include "hub/hub_connection.h"

namespace vintok::hub {

// The first key of every advisory lock the hub's programs take: the lock
// of --init, and each station's one-sync claim (claim_station) that the
// stations view looks for.
inline constexpr long long kLockClass = 1986622068;

struct SchemaChange {
  int version = 0;
  std::string_view file;
  std::string sql;  // with :lock_class made kLockClass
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
