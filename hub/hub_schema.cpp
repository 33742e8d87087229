#include "hub/hub_schema.h"

#include <charconv>
#include <span>
#include <string>

#include "base/embedded_file.h"

namespace vintok::hub {

// The SQL files of hub/schema in the order of their names (vintok_embed_files).
std::span<const EmbeddedFile> SchemaFiles();

namespace {

// "003_event_data_and_stations.sql" is version 3 (hub/CMakeLists.txt lets
// no other name in).
int VersionOf(std::string_view file) {
  int version = 0;
  std::from_chars(file.data(), file.data() + file.size(), version);
  return version;
}

std::string WithLockClass(std::string_view sql) {
  constexpr std::string_view kName = ":lock_class";
  std::string made;
  for (size_t at = sql.find(kName); at != std::string_view::npos; at = sql.find(kName)) {
    made.append(sql.substr(0, at)).append(std::to_string(kLockClass));
    sql.remove_prefix(at + kName.size());
  }
  return made.append(sql);
}

// Where the hub keeps the versions made: in its own schema since version 2,
// beside the tables in "public" before.
std::string VersionTable(HubConnection& hub) {
  return hub.Run("SELECT to_regclass('vintok.schema_version') IS NOT NULL").Text(0, 0) == "t"
             ? "vintok.schema_version"
             : "public.vintok_schema";
}

}  // namespace

const std::vector<SchemaChange>& SchemaChanges() {
  static const std::vector<SchemaChange> changes = [] {
    std::vector<SchemaChange> made;
    for (const EmbeddedFile& file : SchemaFiles())
      made.push_back({VersionOf(file.name), file.name, WithLockClass(file.bytes)});
    return made;
  }();
  return changes;
}

std::vector<int> InitHub(HubConnection& hub) {
  std::vector<int> made;
  hub.InTransaction([&] {
    // Held to the end of the transaction: a second --init waits here.
    hub.Run("SELECT pg_advisory_xact_lock(" + std::to_string(kLockClass) + ", 0)");
    if (VersionTable(hub) == "public.vintok_schema")
      hub.RunScript(
          "CREATE TABLE IF NOT EXISTS public.vintok_schema ("
          " version integer PRIMARY KEY, file text NOT NULL,"
          " made timestamptz NOT NULL DEFAULT now())");
    const long long version =
        hub.Run("SELECT coalesce(max(version), 0) FROM " + VersionTable(hub)).Number(0, 0);
    for (const SchemaChange& change : SchemaChanges()) {
      if (change.version <= version) continue;
      hub.RunScript(change.sql);
      hub.Run("INSERT INTO " + VersionTable(hub) + " (version, file) VALUES ($1, $2)",
              {HubValue::Text(std::to_string(change.version)),
               HubValue::Text(std::string(change.file))});
      made.push_back(change.version);
    }
  });
  return made;
}

}  // namespace vintok::hub
