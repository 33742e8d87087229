#include "ranking/start_list.h"

#include <charconv>

#include "ranking/utf8_text.h"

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

}  // namespace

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

StartList ReadCsvStartList(std::string_view bytes, const std::string& fileName) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    Fail(fileName, 1, "the file is UTF-16; save it as UTF-8 or Windows-1252 CSV");
  const std::string text = TextAsUtf8(bytes);
  const std::vector<CsvRecord> records = SplitRecords(text, SeparatorOf(text), fileName);
  if (records.empty()) Fail(fileName, 1, "no header line");
  const size_t columns = records.front().fields.size();
  if (columns != 5 && columns != 6) {
    Fail(fileName, records.front().line,
         "the header has " + std::to_string(columns) +
             " fields; expected start number, family name, given name, club, class and "
             "optionally country");
  }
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
    Competitor c;
    c.startNumber = ParseStartNumber(fields[0]);
    if (c.startNumber < 0)
      Fail(fileName, record.line,
           "start number \"" + fields[0] + "\" is not a whole number above 0");
    c.familyName = TrimBlanks(fields[1]);
    c.givenName = TrimBlanks(fields[2]);
    c.club = TrimBlanks(fields[3]);
    c.className = TrimBlanks(fields[4]);
    if (columns == 6) c.country = TrimBlanks(fields[5]);
    for (const std::string& field : fields) {
      for (const char byte : field)
        if (static_cast<unsigned char>(byte) < 0x20 && byte != '\t')
          Fail(fileName, record.line, "a control character or line break inside a field");
      // U+FFFE and U+FFFF are no characters: an XML document cannot hold them.
      if (field.find("\xEF\xBF\xBE") != std::string::npos ||
          field.find("\xEF\xBF\xBF") != std::string::npos)
        Fail(fileName, record.line, "a non-character (U+FFFE or U+FFFF) inside a field");
    }
    if (c.familyName.empty()) Fail(fileName, record.line, "no family name");
    if (c.className.empty()) Fail(fileName, record.line, "no class");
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
