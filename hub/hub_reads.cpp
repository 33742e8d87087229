#include "hub/hub_reads.h"

#include <algorithm>
#include <map>

#include "text/int_text.h"

namespace vintok::hub {

namespace {

// The reads of rows of id, station, archive_line, archive_offset, record and
// the station's archive's name.
std::vector<HubRead> ReadsOf(const HubRows& rows, HubPlaces* places) {
  std::vector<HubRead> reads;
  for (int row = 0; row < rows.Count(); ++row) {
    const std::string bytes = rows.Bytes(row, 4);
    const auto offset = static_cast<uint64_t>(rows.Number(row, 3));
    if (places != nullptr) {
      uint64_t& place = (*places)[rows.Text(row, 1)];
      place = std::max(place, offset + bytes.size());
    }
    const readout::ArchiveContents parsed =
        readout::ParseArchiveRecords(bytes, {static_cast<int>(rows.Number(row, 2)), offset});
    if (parsed.reads.size() != 1 || !parsed.faults.empty()) continue;
    reads.push_back(
        {rows.Number(row, 0), rows.Text(row, 1), parsed.reads.front(), rows.Text(row, 5)});
  }
  return reads;
}

// A text[] or bigint[] parameter: {"a","b"}, {1,2}.
template <typename Values, typename Element>
std::string ArrayText(const Values& values, Element element) {
  std::string text = "{";
  for (const auto& value : values) text += (text.size() > 1 ? "," : "") + element(value);
  return text + "}";
}

}  // namespace

std::vector<HubRead> ReadHub(HubConnection& hub, int64_t afterId, int limit) {
  const HubRows rows = hub.Run(
      "SELECT r.id, r.station, r.archive_line, r.archive_offset, r.record,"
      " coalesce(rep.archive, '') FROM vintok.read r"
      " LEFT JOIN vintok.station_report rep ON rep.station = r.station"
      " WHERE r.id > $1 ORDER BY r.id LIMIT $2",
      {HubValue::Text(std::to_string(afterId)), HubValue::Text(std::to_string(limit))});
  return ReadsOf(rows, nullptr);
}

std::vector<HubRead> ReadHubSince(HubConnection& hub, HubPlaces& places, int limit) {
  // Station names are letters, digits, '.', '_' and '-': nothing to quote.
  const std::string stations =
      ArrayText(places, [](const auto& place) { return "\"" + place.first + "\""; });
  const std::string offsets =
      ArrayText(places, [](const auto& place) { return std::to_string(place.second); });
  // By the primary key, station by station: the stations found by skipping
  // from one to the next, and each one's records from its place on. A look
  // with nothing new touches a few index pages, however many reads the hub
  // holds.
  const HubRows rows = hub.Run(
      "WITH RECURSIVE stations(station) AS ("
      "  (SELECT station FROM vintok.read ORDER BY station LIMIT 1)"
      "  UNION ALL"
      "  SELECT (SELECT r.station FROM vintok.read r WHERE r.station > s.station"
      "          ORDER BY r.station LIMIT 1)"
      "    FROM stations s WHERE s.station IS NOT NULL)"
      " SELECT r.id, r.station, r.archive_line, r.archive_offset, r.record,"
      "  coalesce(rep.archive, '') FROM stations s"
      " LEFT JOIN unnest($1::text[], $2::bigint[]) AS seen(station, place)"
      "   ON seen.station = s.station"
      " CROSS JOIN LATERAL (SELECT * FROM vintok.read r WHERE r.station = s.station"
      "   AND r.archive_offset >= coalesce(seen.place, 0) ORDER BY r.archive_offset LIMIT $3) r"
      " LEFT JOIN vintok.station_report rep ON rep.station = s.station"
      " ORDER BY r.id LIMIT $3",
      {HubValue::Text(stations), HubValue::Text(offsets), HubValue::Text(std::to_string(limit))});
  return ReadsOf(rows, &places);
}

void ListenForReads(HubConnection& hub) { hub.RunScript("LISTEN vintok_read"); }

bool WaitForReads(HubConnection& hub, std::chrono::milliseconds wait) {
  if (!hub.AwaitNotification(wait)) return false;
  // One wake-up for all the notifications that came together.
  while (hub.AwaitNotification(std::chrono::milliseconds(0))) {
  }
  return true;
}

std::string StartNumberKey(const std::string& startNumber) {
  const std::optional<int32_t> number = text::ParseIntText(startNumber);
  return number ? "#" + std::to_string(*number) : "'" + startNumber;
}

std::vector<StartNumberConflict> FindConflicts(const std::vector<HubRead>& reads) {
  std::vector<StartNumberConflict> numbers;
  std::map<std::string, size_t> byKey;
  for (const HubRead& read : reads) {
    const std::string& text = read.entry.read.startNumText;
    auto [at, added] = byKey.try_emplace(StartNumberKey(text), numbers.size());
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

std::string ReadOrigin(const HubRead& read) {
  const std::string line = "line " + std::to_string(read.entry.line);
  return read.station + (read.archive.empty() ? " " + line : ": " + read.archive + " " + line);
}

std::string ConflictText(const StartNumberConflict& conflict, const std::vector<HubRead>& reads) {
  std::string text = "Start number " + conflict.startNumber + " was read at ";
  for (size_t i = 0; i < conflict.stations.size(); ++i) {
    if (i > 0) text += i + 1 == conflict.stations.size() ? " and " : ", ";
    text += conflict.stations[i];
  }
  text += ":";
  for (const int64_t id : conflict.ids) {
    const auto read = std::find_if(reads.begin(), reads.end(),
                                   [id](const HubRead& candidate) { return candidate.id == id; });
    if (read == reads.end()) continue;
    text += (id == conflict.ids.front() ? " read " : ", read ") + read->entry.read.pcTime + " (" +
            ReadOrigin(*read) + ")";
  }
  return text;
}

}  // namespace vintok::hub
