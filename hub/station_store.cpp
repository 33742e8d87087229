#include "hub/station_store.h"

#include <algorithm>

namespace vintok::hub {
namespace {

// Rows per statement; far below the 65535 parameters a statement may have.
constexpr size_t kRowsPerInsert = 1000;

}  // namespace

bool IsStationName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

std::string LoginName(HubConnection& hub) { return hub.Run("SELECT session_user").Text(0, 0); }

bool ClaimStation(HubConnection& hub) {
  return hub.Run("SELECT vintok.claim_station()").Text(0, 0) == "t";
}

std::vector<ShippedRecord> ShippedRecords(HubConnection& hub, const std::string& station) {
  const HubRows rows = hub.Run(
      "SELECT archive_line, archive_offset, record FROM vintok.read WHERE station = $1"
      " ORDER BY archive_offset",
      {HubValue::Text(station)});
  std::vector<ShippedRecord> records;
  records.reserve(static_cast<size_t>(rows.Count()));
  for (int row = 0; row < rows.Count(); ++row)
    records.push_back({static_cast<int>(rows.Number(row, 0)),
                       static_cast<uint64_t>(rows.Number(row, 1)), rows.Bytes(row, 2)});
  return records;
}

void ShipRecords(HubConnection& hub, const std::vector<readout::ArchiveEntry>& records) {
  if (records.empty()) return;
  hub.InTransaction([&] {
    for (size_t first = 0; first < records.size(); first += kRowsPerInsert) {
      const size_t end = std::min(records.size(), first + kRowsPerInsert);
      std::string offsets, lines, bytes;
      std::vector<HubValue> values;
      for (size_t i = first; i < end; ++i) {
        const std::string comma = i == first ? "" : ", ";
        offsets += comma + "$" + std::to_string(values.size() + 1) + "::bigint";
        lines += comma + "$" + std::to_string(values.size() + 2) + "::integer";
        bytes += comma + "$" + std::to_string(values.size() + 3) + "::bytea";
        values.push_back(HubValue::Text(std::to_string(records[i].offset)));
        values.push_back(HubValue::Text(std::to_string(records[i].line)));
        values.push_back(HubValue::Bytes(records[i].bytes));
      }
      hub.Run("SELECT vintok.add_reads(ARRAY[" + offsets + "], ARRAY[" + lines + "], ARRAY[" +
                  bytes + "])",
              values);
    }
  });
}

}  // namespace vintok::hub
