#pragma once

// The results list as it is printed and posted at the finish: per class a
// heading and a row a competitor, every cell a text. The PDF (vintok-results
// --pdf) and the board's /print page are drawn from it, so both hold the
// same lines as the text ranking.

#include <string>
#include <vector>

#include "ranking/ranking.h"

namespace vintok::ranking {

struct PrintedRow {
  std::string position, startNumber, name, club, foxes, time, status;
};

struct PrintedClass {
  std::string heading;  // "M21: foxes 1 2 3 4 5, time limit 2:00:00"
  std::vector<PrintedRow> rows;
};

struct PrintedResults {
  std::string title;     // the event's name
  std::string subtitle;  // "2012-06-19, results (status Complete)"
  std::vector<PrintedClass> classes;
  std::vector<NoteGroup> notes;
};

// The list of `ranking` for the event `eventName` on `date` (yyyy-mm-dd);
// with `complete` each class lists its competitors without a read as
// DidNotStart, as the text ranking does.
PrintedResults PrintedResultsOf(const Ranking& ranking, const std::string& eventName,
                                const std::string& date, bool complete);

// The column headings, in the order of PrintedRow's cells.
const std::vector<std::string>& PrintedColumns();

}  // namespace vintok::ranking
