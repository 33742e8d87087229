#include "vintok-board/print_page.h"

#include <iterator>

#include "vintok-board/html_text.h"

namespace vintok::board {
namespace {

// The columns' classes, as the board's own tables name them (board.css).
constexpr const char* kColumnClasses[] = {"pos", "num", "name", "club", "foxes", "time", "status"};

std::string Cells(const char* tag, const std::vector<std::string>& cells) {
  std::string row = "<tr>";
  for (size_t c = 0; c < cells.size() && c < std::size(kColumnClasses); ++c)
    row += "<" + std::string(tag) + " class=\"" + kColumnClasses[c] + "\">" + HtmlText(cells[c]) +
           "</" + tag + ">";
  return row + "</tr>\n";
}

}  // namespace

std::string PrintPage(const ranking::PrintedResults& printed) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      HtmlText(printed.title) +
      "</title>\n<link rel=\"stylesheet\" href=\"/board.css\">\n"
      "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n</head>\n"
      "<body class=\"print\">\n<h1>" +
      HtmlText(printed.title) + "</h1>\n<p>" + HtmlText(printed.subtitle) + "</p>\n";
  for (const ranking::PrintedClass& printedClass : printed.classes) {
    page += "<section class=\"class\">\n<h2>" + HtmlText(printedClass.heading) +
            "</h2>\n<table>\n<thead>" + Cells("th", ranking::PrintedColumns()) +
            "</thead>\n<tbody>\n";
    for (const ranking::PrintedRow& row : printedClass.rows)
      page += Cells("td", {row.position, row.startNumber, row.name, row.club, row.foxes, row.time,
                           row.status});
    page += "</tbody>\n</table>\n</section>\n";
  }
  for (const ranking::NoteGroup& group : printed.notes) {
    page += "<section class=\"notes\">\n<h2>" + HtmlText(group.heading) + "</h2>\n<ul>\n";
    for (const std::string& line : group.lines) page += "<li>" + HtmlText(line) + "</li>\n";
    page += "</ul>\n</section>\n";
  }
  return page + "</body>\n</html>\n";
}

}  // namespace vintok::board
