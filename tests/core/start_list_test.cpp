// Start lists as spreadsheets export them, and the class rules file: what is
// read, and the exact error for each fault.

#include "ranking/start_list.h"

#include <gtest/gtest.h>

#include "ranking/class_rules.h"
#include "worked_example.h"

namespace vintok::ranking {
namespace {

std::string Summary(const StartList& list) {
  std::string text;
  for (const Competitor& c : list.Competitors()) {
    text += std::to_string(c.startNumber) + "|" + c.familyName + "|" + c.givenName + "|" + c.club +
            "|" + c.className + "|" + c.country + "|" + c.where;
    // The card and sex columns are there only in some forms.
    if (!c.controlCard.empty() || !c.sex.empty()) text += "|" + c.controlCard + "|" + c.sex;
    if (c.startSecondOfDay) text += "|start " + std::to_string(*c.startSecondOfDay);
    text += "\n";
  }
  return text;
}

struct CsvCase {
  const char* name;
  std::string bytes;
  const char* expected;
};

class CsvStartListTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvStartListTest, Reads) {
  EXPECT_EQ(Summary(ReadCsvStartList(GetParam().bytes, "start.csv")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CsvStartListTest,
    ::testing::Values(
        CsvCase{"CommasAndLf", "No,Family,Given,Club,Class\n7,Doe,Jane,Radio Club,W21\n",
                "7|Doe|Jane|Radio Club|W21||line 2\n"},
        CsvCase{"SemicolonsCountryAndBlankLines",
                "No;Family;Given;Club;Class;Country\r\n\r\n 12 ; Roe ;Rick;Hams, North;M21;CZE\r\n"
                "13;Poe;;;M21;\r\n",
                "12|Roe|Rick|Hams, North|M21|CZE|line 3\n13|Poe|||M21||line 4\n"},
        CsvCase{
            "QuotedFieldsWithSeparatorAndQuotes",
            "No,Family,Given,Club,Class\r\n5,\"O'Neil, Jr.\",\"Ann \"\"Nan\"\"\",\"A,B\",M40\r\n",
            "5|O'Neil, Jr.|Ann \"Nan\"|A,B|M40||line 2\n"},
        CsvCase{"Utf8WithMark",
                "\xEF\xBB\xBFNo;Family;Given;Club;Class\n1;Dvo\xC5\x99\xC3\xA1k;Ji\xC5\x99\xC3\xAD;"
                "Brno;M21\n",
                "1|Dvo\xC5\x99\xC3\xA1k|Ji\xC5\x99\xC3\xAD|Brno|M21||line 2\n"},
        CsvCase{"Windows1252", "No;Family;Given;Club;Class\n2;M\xFCller;J\xF6rg;K\xF6ln \x80;M50\n",
                "2|M\xC3\xBCller|J\xC3\xB6rg|K\xC3\xB6ln \xE2\x82\xAC|M50||line 2\n"},
        // Columns in any order, found by their names whatever the case.
        CsvCase{"ColumnsByName",
                "start number;given name;FAMILY NAME;Class;Organisation;Card;Sex\n"
                "7;Jane;Doe;W21;Radio Club;0C5A3E1100000107;F\n",
                "7|Doe|Jane|Radio Club|W21||line 2|0C5A3E1100000107|F\n"},
        CsvCase{"OnlyTheRequiredColumns", "Bib;Surname;Category\n8;Roe;M21\n",
                "8|Roe|||M21||line 2\n"},
        // Who has started is told by the start times, where the list has them.
        CsvCase{"StartTimes",
                "No;Family;Class;Start time\n1;Doe;W21;10:02\n2;Roe;M21; 9:30:15\n3;Poe;M21;\n",
                "1|Doe|||W21||line 2|start 36120\n2|Roe|||M21||line 3|start 34215\n"
                "3|Poe|||M21||line 4\n"},
        CsvCase{"TrailingEmptyFieldsAndNoLastLineEnd",
                "No,Family,Given,Club,Class\n3,Lee,Al,X,M21,,\n4,Ng,Bo,Y,W21",
                "3|Lee|Al|X|M21||line 2\n4|Ng|Bo|Y|W21||line 3\n"}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  std::string bytes;
  const char* message;
};

class CsvStartListFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CsvStartListFaultTest, NamesFileAndLine) {
  try {
    ReadCsvStartList(GetParam().bytes, "start.csv");
    FAIL() << "no error";
  } catch (const StartListError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CsvStartListFaultTest,
    ::testing::Values(
        FaultCase{"Empty", "",
                  "start.csv: line 1: no header line; the first line names the columns, e.g. "
                  "\"Start number;Family name;Given name;Club;Class;Country\" (the README lists "
                  "every header name)"},
        // Without a header the first competitor would be taken for one and vanish.
        FaultCase{"NoHeader", "11;Fir;Ana;ARDF Team South;W21\n12;Gale;Eva;North;W21\n",
                  "start.csv: line 1: no header line; the first line names the columns, e.g. "
                  "\"Start number;Family name;Given name;Club;Class;Country\" (the README lists "
                  "every header name)"},
        // A header in another language would put the club into the class.
        FaultCase{"UnknownColumn", "Startnummer;Klasse;Name;Vorname;Verein\n1;M21;Alder;Tom;X\n",
                  "start.csv: line 1: unknown column \"Startnummer\"; the first line names the "
                  "columns, e.g. \"Start number;Family name;Given name;Club;Class;Country\" (the "
                  "README lists every header name)"},
        FaultCase{"NoClassColumn", "No,Name,Family\n",
                  "start.csv: line 1: unknown column \"Name\"; the first line names the columns, "
                  "e.g. \"Start number;Family name;Given name;Club;Class;Country\" (the README "
                  "lists every header name)"},
        FaultCase{"RequiredColumnMissing", "Bib,Surname,First name\n",
                  "start.csv: line 1: no column for the class; the first line names the columns, "
                  "e.g. \"Start number;Family name;Given name;Club;Class;Country\" (the README "
                  "lists every header name)"},
        FaultCase{"ColumnTwice", "No;Family name;Surname;Class\n",
                  "start.csv: line 1: two columns are the family name (\"Family name\" and "
                  "\"Surname\")"},
        FaultCase{"SexNeitherMNorF", "No;Family;Class;Sex\n1;Doe;W21;W\n",
                  "start.csv: line 2: sex \"W\" is neither M nor F"},
        FaultCase{
            "StartTimeNotATimeOfDay", "No;Family;Class;Start time\n1;Doe;W21;24:00\n",
            "start.csv: line 2: start time \"24:00\" is not a time of day (hh:mm:ss or hh:mm)"},
        FaultCase{"ShortLine", "No,Family,Given,Club,Class\n1,Doe,Jane,Club,W21\n2,Roe,Rick\n",
                  "start.csv: line 3: 3 fields where the header has 5"},
        FaultCase{"StartNumberNotNumber", "No,Family,Given,Club,Class\n\n12b,Doe,Jane,Club,W21\n",
                  "start.csv: line 3: start number \"12b\" is not a whole number above 0"},
        FaultCase{"StartNumberZero", "No,Family,Given,Club,Class\n0,Doe,Jane,Club,W21\n",
                  "start.csv: line 2: start number \"0\" is not a whole number above 0"},
        FaultCase{"StartNumberTooLarge",
                  "No,Family,Given,Club,Class\n2147483648,Doe,Jane,Club,W21\n",
                  "start.csv: line 2: start number \"2147483648\" is not a whole number above 0"},
        FaultCase{"NoClass", "No,Family,Given,Club,Class\n1,Doe,Jane,Club, \n",
                  "start.csv: line 2: no class"},
        FaultCase{"NoFamilyName", "No,Family,Given,Club,Class\n1,,Jane,Club,W21\n",
                  "start.csv: line 2: no family name"},
        FaultCase{"UnclosedQuote",
                  "No,Family,Given,Club,Class\n1,\"Doe,Jane,Club,W21\n2,Roe,Rick,Club,M21\n",
                  "start.csv: line 2: a quoted field is not closed"},
        FaultCase{"TextAfterQuote", "No,Family,Given,Club,Class\n1,\"Doe\"x,Jane,Club,W21\n",
                  "start.csv: line 2: text after the closing quote of a field"},
        FaultCase{"LineBreakInName", "No,Family,Given,Club,Class\n1,\"Doe\nSmith\",Jane,Club,W21\n",
                  "start.csv: line 2: a control character or line break inside a field"},
        FaultCase{"Utf16", std::string("\xFF\xFEN\0o\0", 6),
                  "start.csv: line 1: the file is UTF-16; save it as UTF-8 or Windows-1252 CSV"},
        FaultCase{"SameStartNumberTwice",
                  "No;Family;Given;Club;Class\n4;Doe;Jane;A;W21\n5;Poe;Al;B;M21\n4;Roe;;C;M21\n",
                  "start.csv: start number 4 is given twice: line 2 (Doe, Jane) and line 4 (Roe)"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(ClassRulesTest, ClassesNameTheirOwnFoxesAndLimitsOthersTakeTheEvents) {
  config::EventConfig event = testing::WorkedConfig();  // foxes 1..3 in slots 1..3, limit 120
  event.FoxNumbers[4] = 5;
  event.FoxNumbers[0] = 9;   // the start slot is no fox
  event.FoxNumbers[31] = 8;  // nor the finish slot
  const ClassRules rules = ReadClassRules(
      "\xEF\xBB\xBF# rules\r\n[W21]\r\nfoxes = 5, 1 2\r\n\r\n; M60 keeps the foxes\r\n"
      "[M60]\r\nTIMELIMIT=100\r\n",
      "classes.ini");
  const auto show = [&](const char* name) {
    const Course course = CourseOf(rules, name, event);
    std::string text;
    for (const int fox : course.foxes) text += std::to_string(fox) + " ";
    return text + std::to_string(course.timeLimitSeconds);
  };
  EXPECT_EQ(show("W21"), "5 1 2 7200");
  EXPECT_EQ(show("M60"), "1 2 3 5 6000");
  EXPECT_EQ(show("M21"), "1 2 3 5 7200");
  EXPECT_NO_THROW(CheckAgainstEvent(rules, event, "classes.ini"));
  event.FoxNumbers[4] = 0;
  try {
    CheckAgainstEvent(rules, event, "classes.ini");
    FAIL() << "no error";
  } catch (const ClassRulesError& error) {
    EXPECT_STREQ(error.what(),
                 "classes.ini: line 3: fox 5 of class W21 is not a fox of the event file");
  }
}

TEST(ClassRulesTest, AClassTheStartListLacksIsRefusedWithTheClassesItHas) {
  const StartList list = ReadCsvStartList(
      "No;Family;Class\n1;Alder;M21\n11;Fir;W21\n2;Birch;M21\n21;Jay;M60\n", "start.csv");
  // A slip of the keyboard or of the case would rank W21 by the event file's foxes.
  for (const char* heading : {"[W12]", "[w21]"}) {
    const ClassRules rules = ReadClassRules(
        "[M60]\nTimeLimit=100\n" + std::string(heading) + "\nFoxes=1,2,3\n", "classes.ini");
    try {
      CheckAgainstStartList(rules, list, "classes.ini");
      ADD_FAILURE() << "no error for " << heading;
    } catch (const ClassRulesError& error) {
      EXPECT_EQ(error.what(), "classes.ini: line 3: class " + std::string(heading).substr(1, 3) +
                                  " is not in the start list (its classes: M21, W21, M60)");
    }
  }
  EXPECT_NO_THROW(CheckAgainstStartList(ReadClassRules("[W21]\nFoxes=1\n", "classes.ini"), list,
                                        "classes.ini"));
}

TEST(ClassRulesTest, FaultsNameFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"Foxes=1\n", "classes.ini: line 1: a key before the first [Class] heading"},
      {"[W21\n", "classes.ini: line 1: a class heading must end with ]"},
      {"[ ]\n", "classes.ini: line 1: a class heading without a class name"},
      {"[W21]\n[M21]\n[W21]\n", "classes.ini: line 3: class W21 is given twice (line 1 too)"},
      {"[W21]\nFoxes\n", "classes.ini: line 2: expected [Class], Foxes = ... or TimeLimit = ..."},
      {"[W21]\nCourse=1\n", "classes.ini: line 2: unknown key \"Course\" (Foxes or TimeLimit)"},
      {"[W21]\nFoxes=1,x\n", "classes.ini: line 2: fox \"x\" is not a whole number above 0"},
      {"[W21]\nFoxes=1,2,1\n", "classes.ini: line 2: fox 1 is named twice"},
      {"[W21]\nFoxes= ,\n", "classes.ini: line 2: Foxes names no fox"},
      {"[W21]\nFoxes=1\nFoxes=2\n", "classes.ini: line 3: Foxes is given twice for class W21"},
      {"[W21]\nTimeLimit=0\n",
       "classes.ini: line 2: TimeLimit \"0\" is not a whole number of minutes above 0"},
      {"[W21]\nTimeLimit=90\ntimelimit=80\n",
       "classes.ini: line 3: TimeLimit is given twice for class W21"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ReadClassRules(text, "classes.ini");
      ADD_FAILURE() << "no error for " << text;
    } catch (const ClassRulesError& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace vintok::ranking
