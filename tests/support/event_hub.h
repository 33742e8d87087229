#pragma once

// The hub of a two-station event in a test's own cluster: the schema, the
// stations' roles "station1" (password "one") and "station2" ("two"), and
// the board's role "board" ("board").

#include "fixed_clock.h"
#include "hub/hub_connection.h"
#include "hub/hub_schema.h"
#include "test_cluster.h"

namespace vintok::testing {

inline void InitEventHub(const TestCluster& cluster) {
  FixedClock clock(FixedClock::Waits::Real);
  hub::HubConnection admin(cluster.Conninfo(), clock);
  hub::InitHub(admin);
  admin.RunScript(
      "CREATE ROLE station1 LOGIN PASSWORD 'one' IN ROLE vintok_station;"
      "CREATE ROLE station2 LOGIN PASSWORD 'two' IN ROLE vintok_station;"
      "CREATE ROLE board LOGIN PASSWORD 'board' IN ROLE vintok_board;");
}

}  // namespace vintok::testing
