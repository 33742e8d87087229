#pragma once

// The readout archive <FileBase>.reads.csv: one CSV record (RFC 4180, CR LF
// line ends, a header line first) for every read that was verified, holding
// everything the evaluation, the report and the export depend on apart from
// the event file, so that the reads can be evaluated again once the event
// file has been corrected.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "edition/edition.h"
#include "results/evaluation.h"

namespace vintok::results {

// The archive's name after the file base, beside "<FileBase>.log" and
// "<FileBase>.kor".
inline constexpr std::string_view kArchiveExtension = ".reads.csv";

// One verified read as the archive keeps it.
struct ArchivedRead {
  std::string pcTime;                  // the PC's local time of the read, yyyy-mm-dd hh:nn:ss
  Edition edition = Edition::Current;  // a starting value only: every record names its edition
  std::string startNumText;            // the entry texts as they stood when the fob was read
  std::string fobNumText;
  OverrideInput override;
  std::array<uint8_t, 8> registration{};  // in the order the fob sent them
  // The slots as the fob held them: before the UTC offset, which the earlier
  // edition's reader adds while verifying.
  std::array<int32_t, kSlotCount> slots{};
};

// The registration number as the archive writes it: 16 hex digits (upper
// case), the bytes in the order the fob sent them.
std::string RegistrationText(const std::array<uint8_t, 8>& registration);

// The first line of the archive, CR LF included.
std::string ArchiveHeader();

// The record of one read: one line, CR LF included. A text holding a comma, a
// quote or a line break is quoted, quotes doubled.
std::string ArchiveRecord(const ArchivedRead& read);

// Where a record begins in the archive: its line, counting from 1 (the
// header), and its byte offset.
struct ArchivePlace {
  int line = 1;
  uint64_t offset = 0;
  friend bool operator==(const ArchivePlace&, const ArchivePlace&) = default;
};

struct ArchiveEntry {
  int line = 0;         // where the record starts, counting from 1 (the header)
  uint64_t offset = 0;  // and its first byte's offset
  std::string bytes;    // the record as it stands in the file, its line end included
  ArchivedRead read;
};

struct ArchiveFault {
  int line = 0;
  std::string reason;
};

struct ArchiveContents {
  std::vector<ArchiveEntry> reads;   // in the order of the file
  std::vector<ArchiveFault> faults;  // records that were skipped, in the order of the file
};

// Reads the archive's bytes. A record that does not hold a whole, well-formed
// read (a field count, a value or a quote out of place, or a last line that
// the file ends in without its line end, as a torn write leaves it) is
// skipped with a fault naming its first line, and costs that line alone: the
// next record is looked for on the line after it, so a stray quote does not
// take the lines after it along. A first line that is not the header makes
// the whole text a single fault.
ArchiveContents ParseArchive(std::string_view text);

// The same for the records in `text`, which stands at `start` of an archive,
// after its header: for a reader that takes a growing archive a part at a
// time. A quoted text does not run on past the end of `text`.
ArchiveContents ParseArchiveRecords(std::string_view text, ArchivePlace start);

}  // namespace vintok::results
