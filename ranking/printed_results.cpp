#include "ranking/printed_results.h"

namespace vintok::ranking {
namespace {

PrintedRow RowOf(const RankingRow& row) {
  const bool notStarted = row.status == RunStatus::DidNotStart;
  return {row.position ? std::to_string(*row.position) : "",
          std::to_string(row.competitor.startNumber),
          FullName(row.competitor),
          row.competitor.club,
          notStarted ? "" : std::to_string(row.foxesFound),
          row.runTime ? FormatRunTime(*row.runTime) : "",
          row.status == RunStatus::OK ? "" : std::string(StatusShown(row.status))};
}

}  // namespace

const std::vector<std::string>& PrintedColumns() {
  static const std::vector<std::string> columns = {"Pos",   "No",   "Name",  "Club",
                                                   "Foxes", "Time", "Status"};
  return columns;
}

PrintedResults PrintedResultsOf(const Ranking& ranking, const std::string& eventName,
                                const std::string& date, bool complete) {
  PrintedResults printed;
  printed.title = eventName;
  printed.subtitle = date + (complete ? ", results" : ", results so far");
  for (const ClassRanking& ranked : ranking.classes) {
    PrintedClass printedClass{ClassHeading(ranked), {}};
    for (const RankingRow& row : ranked.rows) printedClass.rows.push_back(RowOf(row));
    if (complete)
      for (const Competitor& c : ranked.withoutRead)
        printedClass.rows.push_back({"", std::to_string(c.startNumber), FullName(c), c.club, "", "",
                                     std::string(StatusShown(RunStatus::DidNotStart))});
    printed.classes.push_back(std::move(printedClass));
  }
  printed.notes = RankingNotes(ranking);
  return printed;
}

}  // namespace vintok::ranking
