#include "hub/hub_reads.h"

#include <algorithm>
#include <map>

#include "text/int_text.h"

namespace vintok::hub {

std::vector<HubRead> ReadHub(HubConnection& hub, int64_t afterId, int limit) {
  const HubRows rows = hub.Run(
      "SELECT id, station, archive_line, archive_offset, record FROM vintok_read"
      " WHERE id > $1 ORDER BY id LIMIT $2",
      {HubValue::Text(std::to_string(afterId)), HubValue::Text(std::to_string(limit))});
  std::vector<HubRead> reads;
  for (int row = 0; row < rows.Count(); ++row) {
    const std::string bytes = rows.Bytes(row, 4);
    const results::ArchiveContents parsed = results::ParseArchiveRecords(
        bytes, {static_cast<int>(rows.Number(row, 2)), static_cast<uint64_t>(rows.Number(row, 3))});
    if (parsed.reads.size() != 1 || !parsed.faults.empty()) continue;
    reads.push_back({rows.Number(row, 0), rows.Text(row, 1), parsed.reads.front()});
  }
  return reads;
}

void ListenForReads(HubConnection& hub) { hub.RunScript("LISTEN vintok_read"); }

bool WaitForReads(HubConnection& hub, std::chrono::milliseconds wait) {
  if (!hub.AwaitNotification(wait)) return false;
  // One wake-up for all the notifications that came together.
  while (hub.AwaitNotification(std::chrono::milliseconds(0))) {
  }
  return true;
}

std::vector<StartNumberConflict> FindConflicts(const std::vector<HubRead>& reads) {
  std::vector<StartNumberConflict> numbers;
  std::map<std::string, size_t> byKey;
  for (const HubRead& read : reads) {
    const std::string& text = read.entry.read.startNumText;
    const std::optional<int32_t> number = text::ParseIntText(text);
    const std::string key = number ? "#" + std::to_string(*number) : "'" + text;
    auto [at, added] = byKey.try_emplace(key, numbers.size());
    if (added) numbers.push_back({text, {}, {}});
    StartNumberConflict& conflict = numbers[at->second];
    if (std::find(conflict.stations.begin(), conflict.stations.end(), read.station) ==
        conflict.stations.end())
      conflict.stations.push_back(read.station);
    conflict.ids.push_back(read.id);
  }
  std::erase_if(numbers, [](const StartNumberConflict& c) { return c.stations.size() < 2; });
  return numbers;
}

}  // namespace vintok::hub
