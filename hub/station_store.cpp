#include "hub/station_store.h"

#include <algorithm>

namespace vintok::hub {
namespace {

// The first key of every advisory lock this program takes ("vint").
constexpr const char* kLockSpace = "1986622068";
// Rows per statement; far below the 65535 parameters a statement may have.
constexpr size_t kRowsPerInsert = 1000;

}  // namespace

bool IsStationName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

bool ClaimStation(HubConnection& hub, const std::string& station) {
  const HubRows claimed =
      hub.Run(std::string("SELECT pg_try_advisory_lock(") + kLockSpace + ", hashtext($1))",
              {HubValue::Text(station)});
  return claimed.Text(0, 0) == "t";
}

std::vector<ShippedRecord> ShippedRecords(HubConnection& hub, const std::string& station) {
  const HubRows rows = hub.Run(
      "SELECT archive_line, archive_offset, record FROM vintok_read WHERE station = $1"
      " ORDER BY archive_offset",
      {HubValue::Text(station)});
  std::vector<ShippedRecord> records;
  records.reserve(static_cast<size_t>(rows.Count()));
  for (int row = 0; row < rows.Count(); ++row)
    records.push_back({static_cast<int>(rows.Number(row, 0)),
                       static_cast<uint64_t>(rows.Number(row, 1)), rows.Bytes(row, 2)});
  return records;
}

void ShipRecords(HubConnection& hub, const std::string& station,
                 const std::vector<results::ArchiveEntry>& records) {
  if (records.empty()) return;
  hub.InTransaction([&] {
    for (size_t first = 0; first < records.size(); first += kRowsPerInsert) {
      const size_t end = std::min(records.size(), first + kRowsPerInsert);
      std::string sql =
          "INSERT INTO vintok_read (station, archive_offset, archive_line, record) VALUES ";
      std::vector<HubValue> values{HubValue::Text(station)};
      for (size_t i = first; i < end; ++i) {
        const size_t n = values.size();
        sql += (i == first ? "" : ", ") + std::string("($1, $") + std::to_string(n + 1) + ", $" +
               std::to_string(n + 2) + ", $" + std::to_string(n + 3) + ")";
        values.push_back(HubValue::Text(std::to_string(records[i].offset)));
        values.push_back(HubValue::Text(std::to_string(records[i].line)));
        values.push_back(HubValue::Bytes(records[i].bytes));
      }
      hub.Run(sql + " ON CONFLICT (station, archive_offset) DO NOTHING", values);
    }
  });
}

}  // namespace vintok::hub
