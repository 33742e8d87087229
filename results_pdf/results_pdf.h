#pragma once

// The printed results list as a PDF: Qt's PDF writer beside the Qt-free
// ranking, for vintok-results --pdf.

#include <string>

#include "ranking/printed_results.h"

namespace vintok::results_pdf {

// The list on A4 pages: the event's name and date at the top of the first
// page, then every class (its heading, the column headings, its rows), a
// class never split across a page where it fits on one; a class longer than
// a page goes on with its heading repeated ("M21 (continued)"). Then the
// notes. In the fonts of the reader's window (Arial, else Liberation Sans).
// Starts Qt's font support without a display where no Qt application runs.
std::string ResultsPdf(const ranking::PrintedResults& printed);

}  // namespace vintok::results_pdf
