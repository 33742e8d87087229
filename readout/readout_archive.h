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

#include "disk/file_system.h"
#include "edition/edition.h"
#include "readout/evaluation.h"

namespace vintok::readout {

// The archive's name after the file base, beside "<FileBase>.log" and
// "<FileBase>.kor".
inline constexpr std::string_view kArchiveExtension = ".reads.csv";

// One verified read as the archive keeps it.
struct ArchivedRead {
  std::string pcTime;  // the PC's local time of the read, yyyy-mm-dd hh:nn:ss
  // The same moment in UTC, yyyy-mm-dd hh:nn:ss: it does not step with the
  // time zone or summer time, so it orders the reads of several stations.
  // Empty in a record of an archive begun before it was kept: such a record
  // has no utc_time field at all.
  std::string utcTime;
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

// The first line of the archive, CR LF included: pc_time, utc_time, edition,
// ... An archive begun by an earlier version has the same line without
// utc_time; it is read as before, and records appended to it keep its
// layout (see ArchiveKeepsUtcTime).
std::string ArchiveHeader();

// The record of one read: one line, CR LF included. A text holding a comma, a
// quote or a line break is quoted, quotes doubled. A read without a UTC time
// gets the record of an archive without utc_time.
std::string ArchiveRecord(const ArchivedRead& read);

// Whether the records appended to the archive at `path` carry the UTC time:
// yes for an archive that is missing, empty or headed with utc_time; no for
// one whose first line is the header of an archive begun before utc_time was
// kept, so that every line of it matches its header.
bool ArchiveKeepsUtcTime(disk::FileSystem& files, const std::string& path);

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

// Reads the archive's bytes, with utc_time or without (an archive begun
// before it was kept; a record is read by its number of fields, so a hub
// that holds both kinds reads alike). A record that does not hold a whole, well-formed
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

}  // namespace vintok::readout
