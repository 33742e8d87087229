#include "hub/hub_schema.h"

#include <string>

namespace vintok::hub {

std::vector<int> InitHub(HubConnection& hub) {
  std::vector<int> made;
  hub.InTransaction([&] {
    // Held to the end of the transaction: a second --init waits here.
    hub.Run("SELECT pg_advisory_xact_lock(1986622068, 0)");
    hub.RunScript(
        "CREATE TABLE IF NOT EXISTS vintok_schema ("
        " version integer PRIMARY KEY, file text NOT NULL,"
        " made timestamptz NOT NULL DEFAULT now())");
    const long long version =
        hub.Run("SELECT coalesce(max(version), 0) FROM vintok_schema").Number(0, 0);
    for (const SchemaChange& change : SchemaChanges()) {
      if (change.version <= version) continue;
      hub.RunScript(std::string(change.sql));
      hub.Run("INSERT INTO vintok_schema (version, file) VALUES ($1, $2)",
              {HubValue::Text(std::to_string(change.version)),
               HubValue::Text(std::string(change.file))});
      made.push_back(change.version);
    }
  });
  return made;
}

}  // namespace vintok::hub
