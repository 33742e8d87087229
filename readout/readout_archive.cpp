#include "readout/readout_archive.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/hex_digit.h"
#include "edition/edition_rules.h"

namespace vintok::readout {
namespace {

// Columns before the slots; the slots follow as slot0 .. slot31. Archives
// begun before the UTC time was kept lack utc_time, and only it.
constexpr const char* kLeadingColumns[] = {
    "pc_time",     "utc_time",      "edition",         "start_number", "fob_number",
    "override_on", "override_hour", "override_minute", "registration",
};
constexpr int kUtcColumn = 1;
constexpr int kLeadingCount = static_cast<int>(std::size(kLeadingColumns));
constexpr int kFieldCount = kLeadingCount + kSlotCount;
constexpr int kFieldCountWithoutUtc = kFieldCount - 1;

std::string Quoted(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string HeaderLine(bool withUtc = true) {
  std::string line;
  for (const char* name : kLeadingColumns)
    if (withUtc || name != kLeadingColumns[kUtcColumn]) line += std::string(name) + ",";
  for (int slot = 0; slot < kSlotCount; ++slot)
    line += "slot" + std::to_string(slot) + (slot + 1 < kSlotCount ? "," : "");
  return line;
}

// One record split into its fields, or the reason it cannot be.
struct RawRecord {
  ArchivePlace place;
  std::string_view bytes;  // the record as it stands in the file, its line end included
  std::vector<std::string> fields;
  std::optional<std::string> fault;
};

// Splits RFC 4180 records, keeping their places. A line end is CR LF or a
// bare LF; inside quotes both belong to the text. A record that is not well
// formed costs its first line only: the next record is looked for on the
// line after, so a stray quote cannot swallow the lines that follow it.
class RecordSplitter {
 public:
  RecordSplitter(std::string_view text, ArchivePlace start) : text_(text), start_(start) {}

  bool AtEnd() const { return at_ >= text_.size(); }

  RawRecord Next() {
    RawRecord record;
    const size_t begin = at_;
    const int line = line_;
    record.place = {line, start_.offset + begin};
    Split(record);
    if (record.fault) {
      const size_t lineEnd = text_.find('\n', begin);
      at_ = lineEnd == std::string_view::npos ? text_.size() : lineEnd + 1;
      line_ = line + 1;
    }
    record.bytes = text_.substr(begin, at_ - begin);
    return record;
  }

 private:
  void Split(RawRecord& record) {
    const size_t begin = at_;
    std::string field;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the current field was quoted and is closed
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (quoted) {
        if (c == '\n') ++line_;
        if (c != '"') {
          field += c;
        } else if (at_ < text_.size() && text_[at_] == '"') {
          field += '"';
          ++at_;
        } else {
          quoted = false;
          wasQuoted = true;
        }
        continue;
      }
      if (c == ',') {
        record.fields.push_back(std::move(field));
        field.clear();
        wasQuoted = false;
      } else if (c == '\n' || (c == '\r' && at_ < text_.size() && text_[at_] == '\n')) {
        if (c == '\r') ++at_;
        ++line_;
        record.fields.push_back(std::move(field));
        return;
      } else if (c == '"' && field.empty() && !wasQuoted) {
        quoted = true;
      } else if (c == '"' || wasQuoted) {
        record.fault = "a quote out of place";
        return;
      } else if (c == '\r') {
        record.fault = "a carriage return without its line feed";
        return;
      } else {
        field += c;
      }
    }
    // The text ends inside this record. Where its first line has a line end,
    // that is a quote opened on it and never closed; otherwise a write that
    // was cut short.
    if (!quoted)
      record.fault = "the file ends inside this record (no line end after it)";
    else if (text_.find('\n', begin) < text_.size())
      record.fault = "a quote that is never closed";
    else
      record.fault = "the file ends inside a quoted text";
  }

  std::string_view text_;
  ArchivePlace start_;
  size_t at_ = 0;
  int line_ = start_.line;
};

bool IsDigits(std::string_view text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

int Number(std::string_view text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool IsPcTime(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return false;
  for (size_t from : {0, 5, 8, 11, 14, 17})
    if (!IsDigits(text, from, from == 0 ? 4 : 2)) return false;
  const int month = Number(text, 5, 2), day = Number(text, 8, 2);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && Number(text, 11, 2) <= 23 &&
         Number(text, 14, 2) <= 59 && Number(text, 17, 2) <= 59;
}

std::optional<int32_t> SlotValue(std::string_view text) {
  // Plain decimal only: the writer never puts a sign before a positive value
  // or a blank anywhere, so anything else is not a value it wrote.
  if (text.empty() || text[0] == '+') return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The edition whose archive name is `name`.
std::optional<Edition> EditionNamed(std::string_view name) {
  for (Edition edition : kEditions)
    if (name == RulesOf(edition).archiveName) return edition;
  return std::nullopt;
}

// The values of the edition column, as a fault names them: "current or earlier".
std::string EditionNames() {
  std::string names;
  for (Edition edition : kEditions)
    names += (names.empty() ? "" : " or ") + std::string(RulesOf(edition).archiveName);
  return names;
}

std::string Invalid(const char* column, const std::string& value, const char* expected) {
  return std::string(column) + ": '" + value + "' is not " + expected;
}

// The read of a record's fields, or the reason it is not one.
std::optional<std::string> ToRead(std::vector<std::string> fields, ArchivedRead& read) {
  const int count = static_cast<int>(fields.size());
  if (count != kFieldCount && count != kFieldCountWithoutUtc)
    return std::to_string(kFieldCount) + " fields expected (" +
           std::to_string(kFieldCountWithoutUtc) + " without utc_time), " +
           std::to_string(fields.size()) + " found";
  // A record without utc_time is read as one with an empty one.
  if (count == kFieldCountWithoutUtc) fields.insert(fields.begin() + kUtcColumn, "");
  read.pcTime = fields[0];
  if (!IsPcTime(read.pcTime))
    return Invalid(kLeadingColumns[0], fields[0], "a date-time yyyy-mm-dd hh:nn:ss");
  read.utcTime = fields[kUtcColumn];
  if (count == kFieldCount && !IsPcTime(read.utcTime))
    return Invalid(kLeadingColumns[kUtcColumn], fields[kUtcColumn],
                   "a date-time yyyy-mm-dd hh:nn:ss");
  const std::optional<Edition> edition = EditionNamed(fields[2]);
  if (!edition) return Invalid(kLeadingColumns[2], fields[2], EditionNames().c_str());
  read.edition = *edition;
  read.startNumText = fields[3];
  read.fobNumText = fields[4];
  if (fields[5] != "0" && fields[5] != "1") return Invalid(kLeadingColumns[5], fields[5], "0 or 1");
  read.override.switchedOn = fields[5] == "1";
  read.override.hourText = fields[6];
  read.override.minuteText = fields[7];
  const std::string& rom = fields[8];
  bool romValid = rom.size() == 2 * read.registration.size();
  for (size_t i = 0; romValid && i < read.registration.size(); ++i) {
    const int high = HexDigitValue(rom[2 * i]), low = HexDigitValue(rom[2 * i + 1]);
    romValid = high >= 0 && low >= 0;
    read.registration[i] = static_cast<uint8_t>(high * 16 + low);
  }
  if (!romValid) return Invalid(kLeadingColumns[8], rom, "16 hexadecimal digits");
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string& text = fields[static_cast<size_t>(kLeadingCount + slot)];
    const std::optional<int32_t> value = SlotValue(text);
    if (!value)
      return "slot" + std::to_string(slot) + ": '" + text +
             "' is not a whole number from -2147483648 to 2147483647";
    read.slots[static_cast<size_t>(slot)] = *value;
  }
  return std::nullopt;
}

}  // namespace

std::string ArchiveHeader() { return HeaderLine() + "\r\n"; }

std::string RegistrationText(const std::array<uint8_t, 8>& registration) {
  std::string rom;
  for (uint8_t byte : registration) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    rom += hex;
  }
  return rom;
}

std::string ArchiveRecord(const ArchivedRead& read) {
  const std::string rom = RegistrationText(read.registration);
  // A read without a UTC time goes to an archive begun before it was kept.
  const std::string utcField = read.utcTime.empty() ? "" : read.utcTime + ",";
  std::string line = Quoted(read.pcTime) + "," + utcField + RulesOf(read.edition).archiveName +
                     "," + Quoted(read.startNumText) + "," + Quoted(read.fobNumText) + "," +
                     (read.override.switchedOn ? "1" : "0") + "," + Quoted(read.override.hourText) +
                     "," + Quoted(read.override.minuteText) + "," + rom;
  for (int32_t value : read.slots) line += "," + std::to_string(value);
  return line + "\r\n";
}

bool ArchiveKeepsUtcTime(disk::FileSystem& files, const std::string& path) {
  std::error_code error;
  std::unique_ptr<disk::File> file = files.Open(path, disk::OpenMode::Read, error);
  if (!file) return true;  // a new archive; any other fault is the append's to tell
  const std::string withoutUtc = HeaderLine(false) + "\r\n";
  std::string start;
  error = file->ReadAt(0, withoutUtc.size(), start);
  file->Close();
  return error || start != withoutUtc;
}

ArchiveContents ParseArchive(std::string_view text) {
  if (text.empty()) return {};
  RecordSplitter splitter(text, {});
  const RawRecord header = splitter.Next();
  std::string headerText;
  for (size_t i = 0; i < header.fields.size(); ++i) headerText += (i ? "," : "") + header.fields[i];
  if (header.fault || (headerText != HeaderLine() && headerText != HeaderLine(false))) {
    ArchiveContents contents;
    contents.faults.push_back({1, "not a readout archive: the first line is not its header"});
    return contents;
  }
  return ParseArchiveRecords(text.substr(header.bytes.size()), {2, header.bytes.size()});
}

ArchiveContents ParseArchiveRecords(std::string_view text, ArchivePlace start) {
  ArchiveContents contents;
  RecordSplitter splitter(text, start);
  while (!splitter.AtEnd()) {
    const RawRecord record = splitter.Next();
    ArchiveEntry entry{record.place.line, record.place.offset, std::string(record.bytes), {}};
    std::optional<std::string> fault = record.fault;
    if (!fault) fault = ToRead(record.fields, entry.read);
    if (fault)
      contents.faults.push_back({record.place.line, *fault});
    else
      contents.reads.push_back(std::move(entry));
  }
  return contents;
}

}  // namespace vintok::readout
