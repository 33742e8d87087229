// The readout archive's records: what the writer puts out, what the reader
// takes back, and the faults it names by line.

#include "readout/readout_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/disk_file_system.h"
#include "file_bytes.h"
#include "test_files.h"

namespace vintok::readout {
namespace {

ArchivedRead SampleRead() {
  ArchivedRead read;
  read.pcTime = "2012-06-19 12:00:00";
  read.edition = Edition::Earlier;
  read.startNumText = "12";
  read.fobNumText = "12";
  read.override = {"10", "05", true};
  read.registration = {0x0C, 0x5A, 0x3E, 0x11, 0x00, 0x00, 0x00, 0x7B};
  read.slots.fill(-1);
  read.slots[0] = 1340092800;
  read.slots[31] = -2147483647 - 1;
  return read;
}

void ExpectSameRead(const ArchivedRead& a, const ArchivedRead& b) {
  EXPECT_EQ(a.pcTime, b.pcTime);
  EXPECT_EQ(a.utcTime, b.utcTime);
  EXPECT_EQ(a.edition, b.edition);
  EXPECT_EQ(a.startNumText, b.startNumText);
  EXPECT_EQ(a.fobNumText, b.fobNumText);
  EXPECT_EQ(a.override.hourText, b.override.hourText);
  EXPECT_EQ(a.override.minuteText, b.override.minuteText);
  EXPECT_EQ(a.override.switchedOn, b.override.switchedOn);
  EXPECT_EQ(a.registration, b.registration);
  EXPECT_EQ(a.slots, b.slots);
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.starts_with(start);
}

// The sample's record with its leading columns replaced by `leading`.
std::string RecordWith(const std::string& leading) {
  const std::string record = ArchiveRecord(SampleRead());
  size_t at = 0;
  for (int comma = 0; comma < 8; ++comma) at = record.find(',', at) + 1;
  return leading + "," + record.substr(at);
}

TEST(ArchiveRecord, OneLineWithTextsQuotedOnlyWhereNeeded) {
  ArchivedRead read = SampleRead();
  EXPECT_PRED2(StartsWith, ArchiveRecord(read),
               "2012-06-19 12:00:00,earlier,12,12,1,10,05,0C5A3E110000007B,1340092800,-1,-1,");
  EXPECT_TRUE(ArchiveRecord(read).ends_with(",-1,-2147483648\r\n"));

  read.startNumText = " 1,2";
  read.fobNumText = "say \"12\"";
  read.override = {"", "", false};
  read.edition = Edition::Current;
  EXPECT_PRED2(
      StartsWith, ArchiveRecord(read),
      "2012-06-19 12:00:00,current,\" 1,2\",\"say \"\"12\"\"\",0,,,0C5A3E110000007B,1340092800,");
}

TEST(ParseArchive, TakesBackWhatWasWritten) {
  ArchivedRead awkward = SampleRead();
  awkward.startNumText = "\"";
  awkward.fobNumText = "a,\r\nb";  // a line break inside quotes belongs to the text
  awkward.override = {" 7", "", false};
  awkward.edition = Edition::Current;
  const std::string text = ArchiveHeader() + ArchiveRecord(SampleRead()) + ArchiveRecord(awkward) +
                           ArchiveRecord(SampleRead());
  const ArchiveContents contents = ParseArchive(text);
  EXPECT_TRUE(contents.faults.empty());
  ASSERT_EQ(contents.reads.size(), 3u);
  ExpectSameRead(contents.reads[0].read, SampleRead());
  ExpectSameRead(contents.reads[1].read, awkward);
  ExpectSameRead(contents.reads[2].read, SampleRead());
  EXPECT_EQ(contents.reads[0].line, 2);
  EXPECT_EQ(contents.reads[1].line, 3);
  EXPECT_EQ(contents.reads[2].line, 5);  // the record before spans two lines
}

// The reader keeps the UTC time of a read beside the PC's local time; an
// archive begun before it was kept is read as before, and what is appended
// to it keeps its layout, so that every line matches its header.
TEST(ArchiveRecord, UtcTimeStandsBesideThePcTimeAndOlderArchivesKeepTheirLayout) {
  const std::string withoutUtcHeader =
      "pc_time,edition,start_number,fob_number,override_on,override_hour,override_minute,"
      "registration,slot0,slot1,slot2,slot3,slot4,slot5,slot6,slot7,slot8,slot9,slot10,slot11,"
      "slot12,slot13,slot14,slot15,slot16,slot17,slot18,slot19,slot20,slot21,slot22,slot23,"
      "slot24,slot25,slot26,slot27,slot28,slot29,slot30,slot31\r\n";
  EXPECT_EQ(ArchiveHeader(), "pc_time,utc_time," + withoutUtcHeader.substr(8));
  ArchivedRead read = SampleRead();
  const std::string withoutUtc = ArchiveRecord(read);
  read.utcTime = "2012-06-19 10:00:00";
  EXPECT_EQ(ArchiveRecord(read),
            "2012-06-19 12:00:00,2012-06-19 10:00:00," + withoutUtc.substr(20));

  // One archive of each kind, and a hub that holds records of both.
  for (const std::string& text :
       {ArchiveHeader() + ArchiveRecord(read), withoutUtcHeader + withoutUtc,
        ArchiveHeader() + withoutUtc + ArchiveRecord(read)}) {
    const ArchiveContents contents = ParseArchive(text);
    EXPECT_TRUE(contents.faults.empty()) << text;
    ASSERT_FALSE(contents.reads.empty());
    ExpectSameRead(contents.reads.back().read, text.ends_with(withoutUtc) ? SampleRead() : read);
  }

  testing::TempDir dir;
  disk::DiskFileSystem disk;
  const std::string path = dir.File("ibutton.reads.csv");
  EXPECT_TRUE(ArchiveKeepsUtcTime(disk, path));  // a new archive
  testing::WriteBytes(path, "");
  EXPECT_TRUE(ArchiveKeepsUtcTime(disk, path));
  testing::WriteBytes(path, ArchiveHeader() + ArchiveRecord(read));
  EXPECT_TRUE(ArchiveKeepsUtcTime(disk, path));
  testing::WriteBytes(path, withoutUtcHeader + withoutUtc);
  EXPECT_FALSE(ArchiveKeepsUtcTime(disk, path));
}

TEST(ParseArchive, LineFeedsAloneAndLowerCaseHexAreRead) {
  std::string record = ArchiveRecord(SampleRead());
  record.replace(record.find("0C5A3E110000007B"), 16, "0c5a3e110000007b");
  record.replace(record.size() - 2, 2, "\n");
  const ArchiveContents contents = ParseArchive(ArchiveHeader() + record);
  ASSERT_EQ(contents.reads.size(), 1u);
  ExpectSameRead(contents.reads[0].read, SampleRead());
}

TEST(ParseArchive, EmptyFileHoldsNothingAndAHeaderlessFileIsRefusedWhole) {
  EXPECT_TRUE(ParseArchive("").reads.empty());
  EXPECT_TRUE(ParseArchive("").faults.empty());
  EXPECT_TRUE(ParseArchive(ArchiveHeader()).faults.empty());

  for (const std::string& text :
       {ArchiveRecord(SampleRead()) + ArchiveRecord(SampleRead()),
        "pc_time,edition\r\n" + ArchiveRecord(SampleRead()), ArchiveHeader().substr(0, 40)}) {
    const ArchiveContents contents = ParseArchive(text);
    EXPECT_TRUE(contents.reads.empty());
    ASSERT_EQ(contents.faults.size(), 1u);
    EXPECT_EQ(contents.faults[0].line, 1);
    EXPECT_EQ(contents.faults[0].reason, "not a readout archive: the first line is not its header");
  }
}

TEST(ParseArchive, MalformedRecordIsSkippedWithItsLineAndReasonAndTheRestIsRead) {
  const std::string good = ArchiveRecord(SampleRead());
  struct Case {
    std::string record;
    std::string reason;
  } cases[] = {
      {"\r\n", "41 fields expected (40 without utc_time), 1 found"},
      {good.substr(0, good.rfind(',')) + "\r\n",
       "41 fields expected (40 without utc_time), 39 found"},
      {good.substr(0, good.size() - 2) + ",7,7\r\n",
       "41 fields expected (40 without utc_time), 42 found"},
      {"2012-06-19 12:00:00,2012-06-19 10:00,earlier,12,12,1,10,05,0C5A3E110000007B" +
           good.substr(good.find(",1340092800")),
       "utc_time: '2012-06-19 10:00' is not a date-time yyyy-mm-dd hh:nn:ss"},
      {RecordWith("2012-06-19T12:00:00,earlier,12,12,1,10,05,0C5A3E110000007B"),
       "pc_time: '2012-06-19T12:00:00' is not a date-time yyyy-mm-dd hh:nn:ss"},
      {RecordWith("2012-13-19 12:00:00,earlier,12,12,1,10,05,0C5A3E110000007B"),
       "pc_time: '2012-13-19 12:00:00' is not a date-time yyyy-mm-dd hh:nn:ss"},
      {RecordWith("2012-06-19 12:00:00,Earlier,12,12,1,10,05,0C5A3E110000007B"),
       "edition: 'Earlier' is not current or earlier"},
      {RecordWith("2012-06-19 12:00:00,earlier,12,12,yes,10,05,0C5A3E110000007B"),
       "override_on: 'yes' is not 0 or 1"},
      {RecordWith("2012-06-19 12:00:00,earlier,12,12,1,10,05,0C5A3E110000007"),
       "registration: '0C5A3E110000007' is not 16 hexadecimal digits"},
      {RecordWith("2012-06-19 12:00:00,earlier,12,12,1,10,05,0C5A3E11000000 G"),
       "registration: '0C5A3E11000000 G' is not 16 hexadecimal digits"},
      {"2012-06-19 12:00:00,earlier,12,12,1,10,05,0C5A3E110000007B,2147483648" +
           good.substr(good.find(",-1")),
       "slot0: '2147483648' is not a whole number from -2147483648 to 2147483647"},
      {"2012-06-19 12:00:00,earlier,12,12,1,10,05,0C5A3E110000007B,+5" +
           good.substr(good.find(",-1")),
       "slot0: '+5' is not a whole number from -2147483648 to 2147483647"},
      {"2012-06-19 12:00:00,earlier,12,12,1,10,05,0C5A3E110000007B, 5" +
           good.substr(good.find(",-1")),
       "slot0: ' 5' is not a whole number from -2147483648 to 2147483647"},
      {"2012-06-19 12:00:00,earlier,1\"2,12\r\n", "a quote out of place"},
      {"2012-06-19 12:00:00,earlier,\"12\"x,12\r\n", "a quote out of place"},
      {"2012-06-19 12:00:00,earlier\r12\r\n", "a carriage return without its line feed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const ArchiveContents contents = ParseArchive(ArchiveHeader() + good + c.record + good);
    ASSERT_EQ(contents.faults.size(), 1u);
    EXPECT_EQ(contents.faults[0].line, 3);
    EXPECT_EQ(contents.faults[0].reason, c.reason);
    ASSERT_EQ(contents.reads.size(), 2u);
    EXPECT_EQ(contents.reads[0].line, 2);
    EXPECT_EQ(contents.reads[1].line, 4);
    ExpectSameRead(contents.reads[1].read, SampleRead());
  }
}

// A quote before a field opens a text that runs over the line end; the
// records on the lines after it are still read, whether a later quote
// closes that text or nothing does.
TEST(ParseArchive, StrayQuoteCostsItsLineAlone) {
  std::vector<ArchivedRead> reads(7, SampleRead());
  for (size_t i = 0; i < reads.size(); ++i) reads[i].startNumText = std::to_string(20 + i);
  for (const bool laterQuote : {false, true}) {
    SCOPED_TRACE(laterQuote ? "a quoted text further down" : "no quote further down");
    reads[4].fobNumText = laterQuote ? "1,5" : "15";
    std::string text = ArchiveHeader();
    for (const ArchivedRead& read : reads) text += ArchiveRecord(read);
    const size_t line3 = text.find("\n", text.find("\n") + 1) + 1;
    text.insert(text.find(",21,", line3) + 1, "\"");

    const ArchiveContents contents = ParseArchive(text);
    ASSERT_EQ(contents.faults.size(), 1u);
    EXPECT_EQ(contents.faults[0].line, 3);
    EXPECT_EQ(contents.faults[0].reason,
              laterQuote ? "a quote out of place" : "a quote that is never closed");
    ASSERT_EQ(contents.reads.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      const size_t read = i == 0 ? 0 : i + 1;
      EXPECT_EQ(contents.reads[i].line, static_cast<int>(read) + 2);
      ExpectSameRead(contents.reads[i].read, reads[read]);
    }
  }
}

// Each record comes with its place and its very bytes, and a part of the
// archive read from a record's place on gives what the whole file gives.
TEST(ParseArchive, RecordsKnowTheirPlaceAndBytes) {
  ArchivedRead twoLines = SampleRead();
  twoLines.fobNumText = "a\r\nb";
  const std::string first = ArchiveRecord(SampleRead()), second = ArchiveRecord(twoLines);
  const std::string broken = "2012-06-19 12:00:00,earlier,1\"2,12\r\n";
  const std::string text = ArchiveHeader() + first + second + broken + first;
  const ArchiveContents whole = ParseArchive(text);
  ASSERT_EQ(whole.reads.size(), 3u);
  const uint64_t header = ArchiveHeader().size();
  const ArchivePlace expected[] = {
      {2, header},
      {3, header + first.size()},
      {6, header + first.size() + second.size() + broken.size()},
  };
  const std::string bytes[] = {first, second, first};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(whole.reads[i].line, expected[i].line);
    EXPECT_EQ(whole.reads[i].offset, expected[i].offset);
    EXPECT_EQ(whole.reads[i].bytes, bytes[i]);
  }

  const ArchiveContents part = ParseArchiveRecords(text.substr(expected[1].offset), expected[1]);
  ASSERT_EQ(part.reads.size(), 2u);
  EXPECT_EQ(part.reads[0].offset, expected[1].offset);
  EXPECT_EQ(part.reads[1].line, 6);
  EXPECT_EQ(part.reads[1].offset, expected[2].offset);
  ASSERT_EQ(part.faults.size(), 1u);
  EXPECT_EQ(part.faults[0].line, 5);
}

// A write cut short leaves a last record without its line end; even where
// its fields happen to parse (a slot value cut to fewer digits), it is not
// the record that was written.
TEST(ParseArchive, RecordTheFileEndsInIsNotTaken) {
  const std::string good = ArchiveRecord(SampleRead());
  const ArchiveContents torn =
      ParseArchive(ArchiveHeader() + good + good.substr(0, good.size() - 4));
  ASSERT_EQ(torn.reads.size(), 1u);
  ASSERT_EQ(torn.faults.size(), 1u);
  EXPECT_EQ(torn.faults[0].line, 3);
  EXPECT_EQ(torn.faults[0].reason, "the file ends inside this record (no line end after it)");

  const ArchiveContents inQuotes =
      ParseArchive(ArchiveHeader() + "2012-06-19 12:00:00,current,\"12");
  ASSERT_EQ(inQuotes.faults.size(), 1u);
  EXPECT_EQ(inQuotes.faults[0].reason, "the file ends inside a quoted text");
}

}  // namespace
}  // namespace vintok::readout
