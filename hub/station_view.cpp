#include "hub/station_view.h"

#include <algorithm>

#include "readout/readout_archive.h"

namespace vintok::hub {

void ReportStation(HubConnection& hub, const ArchiveReport& report) {
  hub.Run("SELECT vintok.report_station($1, $2, $3)",
          {HubValue::Text(report.archive), HubValue::Text(std::to_string(report.records)),
           HubValue::Text(std::to_string(report.bytes))});
}

std::vector<StationState> StationStates(HubConnection& hub) {
  // Counting a station's reads is a plain pass over the table; with many
  // reads the planner would compile the query to machine code first, which
  // costs far more than the count (1.5 s against 0.1 s with 100,000 reads).
  hub.RunScript("SET jit = off");
  const HubRows rows = hub.Run(
      "SELECT station, connected, coalesce(archive, ''), shipped,"
      " coalesce(archive_records, 0), last_record,"
      " coalesce(to_char(reported AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), '')"
      " FROM vintok.station_view ORDER BY station");
  std::vector<StationState> states;
  for (int row = 0; row < rows.Count(); ++row) {
    StationState state;
    state.station = rows.Text(row, 0);
    state.connected = rows.Text(row, 1) == "t";
    state.archive = rows.Text(row, 2);
    state.shipped = rows.Number(row, 3);
    state.backlog = std::max<int64_t>(0, rows.Number(row, 4) - state.shipped);
    if (!rows.IsNull(row, 5)) {
      const readout::ArchiveContents last = readout::ParseArchiveRecords(rows.Bytes(row, 5), {});
      if (last.reads.size() == 1) state.lastRead = last.reads.front().read.pcTime;
    }
    state.reported = rows.Text(row, 6);
    states.push_back(std::move(state));
  }
  return states;
}

}  // namespace vintok::hub
