#include "ranking/start_list.h"

#include <algorithm>
#include <charconv>

#include "ranking/utf8_text.h"
#include "text/text_encoding.h"

namespace vintok::ranking {
namespace {

struct CsvRecord {
  int line = 0;  // where the record starts
  std::vector<std::string> fields;
};

[[noreturn]] void Fail(const std::string& fileName, int line, const std::string& reason) {
  throw StartListError(fileName + ": line " + std::to_string(line) + ": " + reason);
}

// The records of the text, quoted as spreadsheets quote (a field in double
// quotes may hold the separator, line breaks and doubled quotes). CR LF, LF
// and a lone CR each end a line.
std::vector<CsvRecord> SplitRecords(std::string_view text, char separator,
                                    const std::string& fileName) {
  std::vector<CsvRecord> records;
  size_t i = 0;
  int line = 1;
  const auto atLineEnd = [&text](size_t at) { return text[at] == '\r' || text[at] == '\n'; };
  const auto skipLineEnd = [&](size_t& at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    ++at;
    ++line;
  };
  while (i < text.size()) {
    CsvRecord record{line, {}};
    std::string field;
    bool ended = false;
    while (!ended) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        const int quoteLine = line;
        ++i;
        for (;;) {
          if (i >= text.size()) Fail(fileName, quoteLine, "a quoted field is not closed");
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (atLineEnd(i)) {
            const size_t from = i;
            skipLineEnd(i);
            field.append(text.substr(from, i - from));
            continue;
          }
          field += text[i++];
        }
        if (i < text.size() && text[i] != separator && !atLineEnd(i))
          Fail(fileName, line, "text after the closing quote of a field");
      } else {
        while (i < text.size() && text[i] != separator && !atLineEnd(i)) {
          if (text[i] == '"') Fail(fileName, line, "a quote inside an unquoted field");
          field += text[i++];
        }
      }
      record.fields.push_back(field);
      if (i < text.size() && text[i] == separator) {
        ++i;
      } else {
        if (i < text.size()) skipLineEnd(i);
        ended = true;
      }
    }
    const bool blank = record.fields.size() == 1 && TrimBlanks(record.fields[0]).empty();
    if (!blank) records.push_back(std::move(record));
  }
  return records;
}

// The header's separator: a semicolon when the header holds one outside
// quotes, otherwise a comma.
char SeparatorOf(std::string_view text) {
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\r' || c == '\n')) break;
    if (!quoted && c == ';') return ';';
  }
  return ',';
}

std::string Describe(const Competitor& c) {
  std::string name = c.familyName;
  if (!c.givenName.empty()) name += ", " + c.givenName;
  return c.where + " (" + name + ")";
}

// The indexes of CsvColumns().
enum : size_t {
  kStartNumber,
  kFamilyName,
  kGivenName,
  kClub,
  kClass,
  kCountry,
  kCard,
  kSex,
  kStartTime
};

std::string ExpectedHeader() {
  std::string header;
  for (const CsvColumn& column : CsvColumns())
    if (column.role != "card" && column.role != "sex" && column.role != "start time")
      header += (header.empty() ? "" : ";") + std::string(column.headers.front());
  return "the first line names the columns, e.g. \"" + header +
         "\" (the README lists every header name)";
}

// The column each header field names, as an index of CsvColumns().
std::vector<int> ColumnRoles(const CsvRecord& header, const std::string& fileName) {
  const std::vector<CsvColumn>& known = CsvColumns();
  if (!header.fields.empty() && ParseStartNumber(header.fields.front()) > 0)
    Fail(fileName, header.line, "no header line; " + ExpectedHeader());
  std::vector<int> roles;
  std::vector<int> seenAt(known.size(), 0);
  for (const std::string& field : header.fields) {
    const std::string_view name = TrimBlanks(field);
    int role = -1;
    for (size_t k = 0; k < known.size() && role < 0; ++k)
      for (const std::string_view accepted : known[k].headers)
        if (EqualIgnoringCase(name, accepted)) role = static_cast<int>(k);
    if (role < 0)
      Fail(fileName, header.line,
           "unknown column \"" + std::string(name) + "\"; " + ExpectedHeader());
    const auto k = static_cast<size_t>(role);
    if (seenAt[k] > 0)
      Fail(fileName, header.line,
           "two columns are the " + std::string(known[k].role) + " (\"" +
               header.fields[static_cast<size_t>(seenAt[k] - 1)] + "\" and \"" + std::string(name) +
               "\")");
    seenAt[k] = static_cast<int>(roles.size()) + 1;
    roles.push_back(role);
  }
  for (size_t k = 0; k < known.size(); ++k)
    if (known[k].required && seenAt[k] == 0)
      Fail(fileName, header.line,
           "no column for the " + std::string(known[k].role) + "; " + ExpectedHeader());
  return roles;
}

void CheckCharacters(const std::vector<std::string>& fields, const std::string& fileName,
                     int line) {
  for (const std::string& field : fields) {
    for (const char byte : field)
      if (static_cast<unsigned char>(byte) < 0x20 && byte != '\t')
        Fail(fileName, line, "a control character or line break inside a field");
    // U+FFFE and U+FFFF are no characters: an XML document cannot hold them.
    if (field.find("\xEF\xBF\xBE") != std::string::npos ||
        field.find("\xEF\xBF\xBF") != std::string::npos)
      Fail(fileName, line, "a non-character (U+FFFE or U+FFFF) inside a field");
  }
}

}  // namespace

int ParseSecondOfDay(std::string_view text) {
  std::vector<int> parts;
  for (size_t at = 0; at <= text.size();) {
    const size_t colon = std::min(text.find(':', at), text.size());
    const std::string_view part = text.substr(at, colon - at);
    if (part.empty() || part.size() > 2 || parts.size() == 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return -1;
    parts.push_back(std::stoi(std::string(part)));
    at = colon + 1;
  }
  if (parts.size() < 2) return -1;
  parts.resize(3, 0);
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return -1;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

int ParseStartNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return -1;
  for (const char c : text)
    if (c < '0' || c > '9') return -1;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return -1;
  return value;
}

void StartList::Add(Competitor competitor, const std::string& fileName) {
  const auto [found, added] = byStartNumber_.emplace(competitor.startNumber, competitors_.size());
  if (!added) {
    throw StartListError(fileName + ": start number " + std::to_string(competitor.startNumber) +
                         " is given twice: " + Describe(competitors_[found->second]) + " and " +
                         Describe(competitor));
  }
  competitors_.push_back(std::move(competitor));
}

const Competitor* StartList::Find(int startNumber) const {
  const auto found = byStartNumber_.find(startNumber);
  return found == byStartNumber_.end() ? nullptr : &competitors_[found->second];
}

const std::vector<CsvColumn>& CsvColumns() {
  static const std::vector<CsvColumn> columns = {
      {"start number", {"Start number", "Start no", "Start", "No", "Number", "Bib"}, true},
      {"family name", {"Family name", "Family", "Surname", "Last name"}, true},
      {"given name", {"Given name", "Given", "First name"}, false},
      {"club", {"Club", "Organisation", "Organization"}, false},
      {"class", {"Class", "Category"}, true},
      {"country", {"Country", "Nationality"}, false},
      {"card", {"Card", "Control card", "ControlCard"}, false},
      {"sex", {"Sex"}, false},
      {"start time", {"Start time", "StartTime"}, false},
  };
  return columns;
}

StartList ReadCsvStartList(std::string_view bytes, const std::string& fileName) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    Fail(fileName, 1, "the file is UTF-16; save it as UTF-8 or Windows-1252 CSV");
  const std::string text = text::TextAsUtf8(bytes);
  const std::vector<CsvRecord> records = SplitRecords(text, SeparatorOf(text), fileName);
  if (records.empty()) Fail(fileName, 1, "no header line; " + ExpectedHeader());
  const CsvRecord& header = records.front();
  const std::vector<int> roleOf = ColumnRoles(header, fileName);
  const size_t columns = header.fields.size();
  StartList list;
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    // Spreadsheets add empty fields at the end of short rows.
    std::vector<std::string> fields = record.fields;
    while (fields.size() > columns && TrimBlanks(fields.back()).empty()) fields.pop_back();
    if (fields.size() != columns) {
      Fail(fileName, record.line,
           std::to_string(fields.size()) + " fields where the header has " +
               std::to_string(columns));
    }
    CheckCharacters(fields, fileName, record.line);
    std::vector<std::string> byRole(CsvColumns().size());
    for (size_t i = 0; i < columns; ++i)
      byRole[static_cast<size_t>(roleOf[i])] = std::string(TrimBlanks(fields[i]));
    Competitor c;
    c.startNumber = ParseStartNumber(byRole[kStartNumber]);
    if (c.startNumber < 0)
      Fail(fileName, record.line,
           "start number \"" + byRole[kStartNumber] + "\" is not a whole number above 0");
    c.familyName = byRole[kFamilyName];
    c.givenName = byRole[kGivenName];
    c.club = byRole[kClub];
    c.className = byRole[kClass];
    c.country = byRole[kCountry];
    c.controlCard = byRole[kCard];
    c.sex = byRole[kSex];
    if (c.familyName.empty()) Fail(fileName, record.line, "no family name");
    if (c.className.empty()) Fail(fileName, record.line, "no class");
    if (!c.sex.empty() && c.sex != "M" && c.sex != "F")
      Fail(fileName, record.line, "sex \"" + c.sex + "\" is neither M nor F");
    if (!byRole[kStartTime].empty()) {
      c.startSecondOfDay = ParseSecondOfDay(byRole[kStartTime]);
      if (*c.startSecondOfDay < 0)
        Fail(fileName, record.line,
             "start time \"" + byRole[kStartTime] + "\" is not a time of day (hh:mm:ss or hh:mm)");
    }
    c.where = "line " + std::to_string(record.line);
    list.Add(std::move(c), fileName);
  }
  return list;
}

std::string FullName(const Competitor& competitor) {
  return competitor.givenName.empty() ? competitor.familyName
                                      : competitor.givenName + " " + competitor.familyName;
}

}  // namespace vintok::ranking
