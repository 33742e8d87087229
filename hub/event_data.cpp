#include "hub/event_data.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace vintok::hub {
namespace {

// As the hub's table names the kinds.
std::string KindKey(EventDataKind kind) {
  switch (kind) {
    case EventDataKind::EventFile:
      return "event";
    case EventDataKind::StartList:
      return "start-list";
    case EventDataKind::ClassRules:
      break;
  }
  return "classes";
}

}  // namespace

std::string_view KindText(EventDataKind kind) {
  switch (kind) {
    case EventDataKind::EventFile:
      return "the event file";
    case EventDataKind::StartList:
      return "the start list";
    case EventDataKind::ClassRules:
      break;
  }
  return "the class rules";
}

Stored StoreEventData(HubConnection& hub, EventDataKind kind, const std::string& name,
                      const std::string& bytes) {
  // Held to the end of the transaction: two organisers storing at once would
  // otherwise make one version twice.
  hub.Run("LOCK TABLE vintok.event_data IN SHARE ROW EXCLUSIVE MODE");
  const HubRows newest = hub.Run(
      "SELECT version, bytes = $2 FROM vintok.event_data WHERE kind = $1"
      " ORDER BY version DESC LIMIT 1",
      {HubValue::Text(KindKey(kind)), HubValue::Bytes(bytes)});
  const int held = newest.Count() == 1 ? static_cast<int>(newest.Number(0, 0)) : 0;
  if (held > 0 && newest.Text(0, 1) == "t") return {held, false};
  hub.Run("INSERT INTO vintok.event_data (kind, version, name, bytes) VALUES ($1, $2, $3, $4)",
          {HubValue::Text(KindKey(kind)), HubValue::Text(std::to_string(held + 1)),
           HubValue::Text(name), HubValue::Bytes(bytes)});
  return {held + 1, true};
}

std::optional<EventData> NewestEventData(HubConnection& hub, EventDataKind kind) {
  const HubRows rows = hub.Run(
      "SELECT version, name, bytes FROM vintok.event_data WHERE kind = $1"
      " ORDER BY version DESC LIMIT 1",
      {HubValue::Text(KindKey(kind))});
  if (rows.Count() == 0) return std::nullopt;
  return EventData{static_cast<int>(rows.Number(0, 0)), rows.Text(0, 1), rows.Bytes(0, 2)};
}

std::string EventDataVersions(HubConnection& hub) {
  return hub
      .Run(
          "SELECT coalesce(string_agg(kind || ' ' || version, ',' ORDER BY kind), '')"
          " FROM (SELECT kind, max(version) AS version FROM vintok.event_data GROUP BY kind) k")
      .Text(0, 0);
}

std::string HubFileName(const EventData& data) {
  return data.name + " (the hub's version " + std::to_string(data.version) + ")";
}

HubEventFiles TakeEventData(const std::string& conninfo, clock::Clock& clock,
                            std::string& eventFile, std::string& startList,
                            std::string& classRules) {
  HubEventFiles taken;
  const std::tuple<EventDataKind, std::string*> kinds[] = {
      {EventDataKind::EventFile, &eventFile},
      {EventDataKind::StartList, &startList},
      {EventDataKind::ClassRules, &classRules}};
  if (std::all_of(std::begin(kinds), std::end(kinds),
                  [](const auto& kind) { return !std::get<1>(kind)->empty(); }))
    return taken;
  try {
    HubConnection hub(conninfo, clock);
    hub.InTransaction([&] {
      // One snapshot: class rules stored with their start list come with it.
      hub.RunScript("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
      for (const auto& [kind, path] : kinds) {
        if (!path->empty()) continue;
        if (std::optional<EventData> data = NewestEventData(hub, kind)) {
          *path = HubFileName(*data);
          taken.taken += (taken.taken.empty() ? "" : ", ") + *path;
          taken.files[*path] = std::move(data->bytes);
        }
      }
    });
  } catch (const HubError& failure) {
    throw std::runtime_error(FailureText(failure));
  }
  return taken;
}

}  // namespace vintok::hub
