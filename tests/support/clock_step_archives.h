#pragma once

// Start number 12 of the sample event (examples/) read twice around a step
// of a station PC's clock: first from the fob as it came, without its start
// punch ("Start Punch ERROR", MissingPunch), then again with the start
// override, a clean read (OK, 3 foxes, 1:08:00). The second read is the one
// that counts, whatever the PC's local time of each says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readout/readout_archive.h"

namespace vintok::testing {

struct ClockStep {
  const char* name;
  // The PC's local time and UTC of the first and of the second read.
  std::string firstPc, firstUtc, secondPc, secondUtc;
  // The PC's UTC itself went back (NTP): only the line order can tell, so
  // the second read is made at the first read's station, and the tools name
  // the step.
  bool utcStepsBack;
};

inline const ClockStep kClockSteps[] = {
    // Summer time ends at 03:00 CEST: the clock shows 02:50, then 02:10.
    {"SummerTimeEnds", "2012-10-28 02:50:00", "2012-10-28 00:50:00", "2012-10-28 02:10:00",
     "2012-10-28 01:10:00", false},
    // The PC's time zone was UTC+3 and is corrected to UTC+2 between two runs.
    {"TimeZoneCorrected", "2012-06-19 13:30:00", "2012-06-19 10:30:00", "2012-06-19 12:40:00",
     "2012-06-19 10:40:00", false},
    // The PC ran 5 minutes fast; NTP steps it back between the reads.
    {"NtpStepsBackFiveMinutes", "2012-06-19 12:30:00", "2012-06-19 10:30:00", "2012-06-19 12:27:00",
     "2012-06-19 10:27:00", true},
};

// The sample's read of start number 12 (fob 112), without its start punch;
// `override` starts it at 10:12, the time of the lost punch.
inline readout::ArchivedRead StartNumber12(const std::string& pcTime, const std::string& utcTime,
                                           bool override) {
  readout::ArchivedRead read;
  read.pcTime = pcTime;
  read.utcTime = utcTime;
  read.startNumText = "12";
  read.fobNumText = "112";
  if (override) read.override = {"10", "12", true};
  read.registration = {0x0C, 0x5A, 0x3E, 0x11, 0x00, 0x00, 0x01, 0x12};
  read.slots.fill(-1);
  read.slots[1] = 1340094480;
  read.slots[2] = 1340095440;
  read.slots[3] = 1340096400;
  read.slots[31] = 1340097600;
  return read;
}

// The archives of `step`: one station's archive with both reads, or two
// stations' (station1 the first read, station2 the second; for a step of
// the UTC itself station2 holds an earlier read of its own and station1
// both). An empty text is an archive not used.
struct ClockStepArchives {
  std::string station1, station2;
  // Where the first and the second read are: station and line.
  int firstStation = 1, firstLine = 2, secondStation = 1, secondLine = 3;
};

inline ClockStepArchives ArchivesOf(const ClockStep& step, bool twoStations) {
  using readout::ArchiveHeader;
  using readout::ArchiveRecord;
  const std::string first = ArchiveRecord(StartNumber12(step.firstPc, step.firstUtc, false));
  const std::string second = ArchiveRecord(StartNumber12(step.secondPc, step.secondUtc, true));
  ClockStepArchives archives;
  if (!twoStations) {
    archives.station1 = ArchiveHeader() + first + second;
  } else if (step.utcStepsBack) {
    archives.station1 = ArchiveHeader() + first + second;
    archives.station2 = ArchiveHeader() + ArchiveRecord(StartNumber12(
                                              "2012-06-19 12:00:00", "2012-06-19 10:00:00", false));
  } else {
    archives.station1 = ArchiveHeader() + first;
    archives.station2 = ArchiveHeader() + second;
    archives.secondStation = 2;
    archives.secondLine = 2;
  }
  return archives;
}

// What the ranking text must show of start number 12 after `step`, the
// archives named `station1` and `station2`: the clean re-read counts, and a
// step of the UTC itself is named.
inline void ExpectSecondReadCounts(const ClockStep& step, const ClockStepArchives& where,
                                   const std::string& text, const std::string& station1,
                                   const std::string& station2) {
  const auto origin = [&](int station, int line) {
    return (station == 1 ? station1 : station2) + " line " + std::to_string(line);
  };
  EXPECT_NE(text.find("   1    12  Eva Gale  Radio Club North      3   1:08:00\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" the read " + step.firstPc + " (" +
                      origin(where.firstStation, where.firstLine) + ") is replaced by the read " +
                      step.secondPc + " (" + origin(where.secondStation, where.secondLine) + ")"),
            std::string::npos)
      << text;
  const std::string steps =
      "\nClocks that went back (within an archive the later line counts as the later read)\n";
  if (step.utcStepsBack)
    EXPECT_NE(text.find(steps + origin(1, 3) + ": read " + step.secondUtc + " UTC (" +
                        step.secondPc + " on the PC), after " + step.firstUtc + " UTC at line 2\n"),
              std::string::npos)
        << text;
  else
    EXPECT_EQ(text.find(steps), std::string::npos) << text;
}

}  // namespace vintok::testing
