// The organiser's corrections file: each kind read from a file saved by
// Notepad, and the exact message for each fault.

#include "ranking/corrections.h"

#include <gtest/gtest.h>

namespace vintok::ranking {
namespace {

const StartList& Competitors() {
  static const StartList list = ReadCsvStartList(
      "No;Family;Class\n5;Elm;M21\n12;Gale;W21\n13;Hale;W21\n23;Lee;M60\n", "start.csv");
  return list;
}

std::string Shown(const Correction& c) {
  std::string text = std::to_string(c.startNumber) + "|";
  switch (c.kind) {
    case Correction::Kind::Disqualified:
      return text + "Disqualified|" + c.reason + "|" + c.where;
    case Correction::Kind::DidNotStart:
      return text + "DidNotStart|" + c.where;
    case Correction::Kind::Finish:
      return text + "Finish|" + std::to_string(c.finishSecondOfDay) + "|" + c.where;
    case Correction::Kind::Counts:
      return text + "Counts|" + c.fob + "|" + c.where;
  }
  return text;
}

TEST(CorrectionsTest, EveryKindFromAFileNotepadSaved) {
  const Corrections read = ReadCorrections(
      "\xEF\xBB\xBF# Corrections, 19 June\r\n"
      "12 Disqualified Crossed the out-of-bounds area\r\n"
      "\r\n"
      "  23\tdidnotstart\r\n"
      "; the finish box had a flat battery\r\n"
      "5 FINISH 11:42:10\r\n"
      "13 Finish 9:05\r\n"
      "12 Counts 0C5A3E1100000112",
      "/event/corrections.txt", Competitors());
  std::vector<std::string> shown;
  for (const Correction& c : read.corrections) shown.push_back(Shown(c));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "12|Disqualified|Crossed the out-of-bounds area|corrections.txt line 2",
                       "23|DidNotStart|corrections.txt line 4",
                       "5|Finish|42130|corrections.txt line 6",
                       "13|Finish|32700|corrections.txt line 7",
                       "12|Counts|0C5A3E1100000112|corrections.txt line 8",
                   }));
  EXPECT_NE(read.Find(12, Correction::Kind::Counts), nullptr);
  EXPECT_EQ(read.Find(13, Correction::Kind::Counts), nullptr);
}

TEST(CorrectionsTest, FaultsNameFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"77 DidNotStart\n", "c.txt: line 1: start number 77 is not in the start list"},
      {"# x\n12a Finish 11:00\n",
       "c.txt: line 2: start number \"12a\" is not a whole number above 0"},
      {"12 Disq late\n",
       "c.txt: line 1: unknown correction \"Disq\" after the start number (Disqualified, "
       "DidNotStart, Finish or Counts)"},
      {"12\n",
       "c.txt: line 1: no correction after the start number (Disqualified, DidNotStart, Finish "
       "or Counts)"},
      {"12 Disqualified\n", "c.txt: line 1: Disqualified needs a reason after it"},
      {"12 DidNotStart ill\n", "c.txt: line 1: DidNotStart takes nothing after it: \"ill\""},
      {"12 Finish 24:00\n",
       "c.txt: line 1: Finish \"24:00\" is not a time of day (hh:mm:ss or hh:mm)"},
      {"12 Finish 11:42:\n",
       "c.txt: line 1: Finish \"11:42:\" is not a time of day (hh:mm:ss or hh:mm)"},
      {"12 Finish 11\n", "c.txt: line 1: Finish \"11\" is not a time of day (hh:mm:ss or hh:mm)"},
      {"12 Counts\n",
       "c.txt: line 1: Counts needs the fob whose read counts (its registration number)"},
      {"12 Finish 11:00\n12 finish 11:01\n",
       "c.txt: line 2: start number 12 is corrected this way twice (c.txt line 1 too)"},
      {"12 Finish 11:00\n12 DidNotStart\n",
       "c.txt: line 2: start number 12: DidNotStart goes with no other correction (c.txt line 1 "
       "too)"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ReadCorrections(text, "c.txt", Competitors());
      ADD_FAILURE() << "no error for " << text;
    } catch (const CorrectionsError& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace vintok::ranking
