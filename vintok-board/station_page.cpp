#include "vintok-board/station_page.h"

#include <nlohmann/json.hpp>

#include "vintok-board/html_text.h"

namespace vintok::board {

std::string StationsJson(const std::vector<hub::StationState>& states, bool hubAnswers) {
  nlohmann::ordered_json stations = nlohmann::ordered_json::array();
  for (const hub::StationState& state : states)
    stations.push_back({{"station", state.station},
                        {"connected", state.connected},
                        {"lastRead", state.lastRead},
                        {"shipped", state.shipped},
                        {"backlog", state.backlog},
                        {"archive", state.archive},
                        {"reported", state.reported}});
  return nlohmann::ordered_json{{"hubAnswers", hubAnswers}, {"stations", stations}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string StationsPage(const std::vector<hub::StationState>& states, bool hubAnswers) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"refresh\" content=\"5\">\n<title>Stations</title>\n"
      "<link rel=\"stylesheet\" href=\"/board.css\">\n"
      "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n</head>\n"
      "<body class=\"stations\">\n<h1>Stations</h1>\n";
  if (!hubAnswers)
    page +=
        "<p class=\"alert\">The hub does not answer: this is how it last saw the stations.</p>\n";
  page +=
      "<table>\n<thead><tr><th>Station</th><th>Connected</th><th>Last read</th>"
      "<th class=\"num\">Shipped</th><th class=\"num\">Not yet in the hub</th><th>Archive</th>"
      "<th>Last report (UTC)</th></tr></thead>\n<tbody>\n";
  for (const hub::StationState& state : states)
    page += std::string("<tr class=\"") + (state.connected ? "up" : "down") + "\"><td>" +
            HtmlText(state.station) + "</td><td>" + (state.connected ? "yes" : "no") + "</td><td>" +
            HtmlText(state.lastRead) + "</td><td class=\"num\">" + std::to_string(state.shipped) +
            "</td><td class=\"num\">" + std::to_string(state.backlog) + "</td><td>" +
            HtmlText(state.archive) + "</td><td>" + HtmlText(state.reported) + "</td></tr>\n";
  if (states.empty()) page += "<tr><td colspan=\"7\">No station yet.</td></tr>\n";
  return page + "</tbody>\n</table>\n</body>\n</html>\n";
}

}  // namespace vintok::board
