#pragma once

// The event's competitors as the organisers' start list names them, read
// from a CSV file exported from a spreadsheet (the IOF XML form is read by
// iof_start_list.h).

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vintok::ranking {

// An identifier a start list gives, e.g. a national database's.
struct Identifier {
  std::string type;  // what issued it; empty when the start list does not say
  std::string value;
  friend bool operator==(const Identifier&, const Identifier&) = default;
};

// Every text is UTF-8, whatever the file's encoding was; what the start list
// does not give is empty.
struct Competitor {
  int startNumber = 0;
  std::string familyName;
  std::string givenName;
  std::string club;
  std::string className;
  std::string country;      // the nationality's code
  std::string controlCard;  // the start list's card number: the fob's registration number
  std::string sex;          // "M" or "F"
  std::vector<Identifier> personIds;
  Identifier clubId;
  std::string clubShortName;
  std::string clubCountryCode, clubCountryName;
  std::string where;  // where the start list names the competitor: "line 4"
  // The start time the start list gives, in seconds after midnight on the
  // event's clock; none when it gives none.
  std::optional<int> startSecondOfDay;
};

// A start list that cannot be used: the message names the file and the line
// or the element.
class StartListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name as the rankings show it: "Tom Alder", or the family name alone.
std::string FullName(const Competitor& competitor);

// The competitors in the order of the file, each start number once.
class StartList {
 public:
  // Adds a competitor. A start number that is taken already throws
  // StartListError "<fileName>: start number 12 is given twice: line 4
  // (Doe, Jane) and line 9 (Roe, Rick)".
  void Add(Competitor competitor, const std::string& fileName);
  // The competitor with that start number, or null.
  const Competitor* Find(int startNumber) const;
  const std::vector<Competitor>& Competitors() const { return competitors_; }

 private:
  std::vector<Competitor> competitors_;
  std::unordered_map<int, size_t> byStartNumber_;
};

// Reads a start list exported from a spreadsheet. The first line is a header
// that names each column (kCsvColumns), in any order; every further line
// holds one competitor. Fields are separated by commas or by semicolons (the
// header tells which) and may be quoted as spreadsheets quote them; blank
// lines are skipped. UTF-8 with or without its byte-order mark, or
// Windows-1252 when the bytes are not UTF-8. Throws StartListError
// "<fileName>: line <n>: ..." for the first fault, a header that names an
// unknown column or lacks a required one among them.
// A column of the CSV start list and the header names that stand for it
// (matched without regard to case or surrounding blanks).
struct CsvColumn {
  std::string_view role;                  // as a fault names it: "start number"
  std::vector<std::string_view> headers;  // the first is the one the examples use
  bool required = false;
};
const std::vector<CsvColumn>& CsvColumns();

StartList ReadCsvStartList(std::string_view bytes, const std::string& fileName);

// A time of day as a start list or a correction gives it: "hh:mm:ss" or
// "hh:mm", 0:00:00 to 23:59:59, as seconds after midnight; -1 otherwise.
int ParseSecondOfDay(std::string_view text);

// A start number as the reader's operator types it and a start list gives
// it: decimal digits, 1 to 2147483647, blanks around allowed. -1 otherwise.
int ParseStartNumber(std::string_view text);

}  // namespace vintok::ranking
