#pragma once

// The station view for the referee, as the board serves it: /stations, a
// page that looks again every few seconds, and /api/stations, its JSON.

#include <string>
#include <vector>

#include "hub/station_view.h"

namespace vintok::board {

// {"hubAnswers":true,"stations":[{"station":"finish-1","connected":true,
// "lastRead":"2012-06-19 11:41:15","shipped":12,"backlog":0,
// "archive":"ibutton.reads.csv","reported":"2012-06-19 09:41:16"}, ...]}.
// `hubAnswers` false: the hub did not answer the last look, and the states
// are those it gave before.
std::string StationsJson(const std::vector<hub::StationState>& states, bool hubAnswers);

std::string StationsPage(const std::vector<hub::StationState>& states, bool hubAnswers);

}  // namespace vintok::board
