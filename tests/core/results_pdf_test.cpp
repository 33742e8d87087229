// The printed results list (vintok-results --pdf) as a reader of the PDF
// sees it: pdftotext gives back every class and every line of the text
// ranking in order, and a class that fits on a page is never split.

#include "results_pdf/results_pdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "test_files.h"
#include "vintok-results/results_tool.h"

namespace vintok::results_pdf {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

const std::string kExamples = std::string(VINTOK_TEST_DATA_DIR) + "/../../examples/";
const testing::FixedClock kClock(clock::UtcTimeOfDay{10, 30, 0});

// The text of the PDF's pages `first` to `last` (0: every page), as
// poppler's pdftotext lays it out.
std::string PdfText(const std::string& pdf, int first = 0, int last = 0) {
  std::string command = "pdftotext -layout";
  if (first > 0) command += " -f " + std::to_string(first) + " -l " + std::to_string(last);
  command += " '" + pdf + "' -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    text.append(buffer, n);
  return text;
}

int RunTool(std::vector<std::string> args) {
  std::ostringstream out, err;
  disk::DiskFileSystem disk;
  testing::FixedClock clock = kClock;
  const int status = results::RunResultsTool(args, out, err, disk, clock, ResultsPdf);
  EXPECT_NE(status, results::kNothingWritten) << err.str();
  return status;
}

// Whether every word of every line of `lines` is in `text`, in that order.
std::string FirstMissing(const std::string& lines, const std::string& text) {
  size_t at = 0;
  std::istringstream words(lines);
  for (std::string word; words >> word;) {
    const size_t found = text.find(word, at);
    if (found == std::string::npos) return word + " (after \"" + text.substr(at, 60) + "\")";
    at = found + word.size();
  }
  return "";
}

TEST(ResultsPdfTest, EveryClassAndLineOfTheRankingIsPrintedInOrder) {
  TempDir dir;
  RunTool({"--ini", kExamples + "vintok.ini", "--start-list", kExamples + "start-list.csv",
           "--classes", kExamples + "classes.ini", "--complete", "--text", dir.File("ranking.txt"),
           "--pdf", dir.File("results.pdf"), kExamples + "station1.reads.csv",
           kExamples + "station2.reads.csv"});
  const std::string pdf = ReadBytes(dir.File("results.pdf"));
  ASSERT_TRUE(pdf.starts_with("%PDF-"));
  EXPECT_NE(pdf.find("/MediaBox [0 0 595.000000 842.000000]"), std::string::npos) << "A4";
  const std::string text = PdfText(dir.File("results.pdf"));
  EXPECT_TRUE(text.starts_with("ARDF Sample Event\n2012-06-19, results\n")) << text;
  const std::string ranking = ReadBytes(dir.File("ranking.txt"));
  EXPECT_EQ(FirstMissing(ranking, text), "") << text;
  EXPECT_NE(text.find("      23       Jon Lee "), std::string::npos) << text;
  EXPECT_EQ(PdfText(dir.File("results.pdf"), 2, 2), "") << "one page is enough";
}

TEST(ResultsPdfTest, AClassIsNotSplitAcrossPagesWhereItFitsOnOne) {
  TempDir dir;
  // Three classes of 40 (each fits on a page, two do not fit on one), then
  // one of 100, longer than a page.
  std::string startList = "Start number;Family name;Class\r\n";
  const auto add = [&startList](int from, int count, const std::string& className) {
    for (int n = from; n < from + count; ++n)
      startList += std::to_string(n) + ";Runner" + std::to_string(n) + ";" + className + "\r\n";
  };
  add(100, 40, "A"), add(200, 40, "B"), add(300, 40, "C"), add(400, 100, "D");
  WriteBytes(dir.File("start.csv"), startList);
  const std::string archive = ReadBytes(kExamples + "station1.reads.csv");
  WriteBytes(dir.File("empty.reads.csv"), archive.substr(0, archive.find("\r\n") + 2));
  RunTool({"--ini", kExamples + "vintok.ini", "--start-list", dir.File("start.csv"), "--complete",
           "--pdf", dir.File("results.pdf"), dir.File("empty.reads.csv")});
  std::vector<std::string> pages;
  for (int page = 1;; ++page) {
    std::string text = PdfText(dir.File("results.pdf"), page, page);
    if (text.find_first_not_of("\f\n ") == std::string::npos) break;
    pages.push_back(std::move(text));
  }
  // The page that holds each class's first and last competitor.
  const auto pageOf = [&pages](const std::string& word) {
    for (size_t p = 0; p < pages.size(); ++p)
      if (pages[p].find(" " + word + " ") != std::string::npos) return static_cast<int>(p) + 1;
    return 0;
  };
  EXPECT_EQ(pageOf("Runner100"), 1);
  EXPECT_EQ(pageOf("Runner139"), 1);
  EXPECT_EQ(pageOf("Runner200"), 2);
  EXPECT_EQ(pageOf("Runner239"), 2);
  EXPECT_EQ(pageOf("Runner300"), 3);
  EXPECT_EQ(pageOf("Runner339"), 3);
  // D goes on over pages, its heading repeated.
  EXPECT_GE(pageOf("Runner499"), pageOf("Runner400") + 1);
  EXPECT_NE(pages.at(static_cast<size_t>(pageOf("Runner499")) - 1)
                .find("D: foxes 1 2 3 4 5, "
                      "time limit 2:00:00 "
                      "(continued)"),
            std::string::npos);
}

}  // namespace
}  // namespace vintok::results_pdf
