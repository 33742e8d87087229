#pragma once

// The command line of vintok-results, run in-process so that tests see its
// output and exit status without starting a program.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/file_system.h"
#include "ranking/printed_results.h"

namespace vintok::results {

// Exit statuses.
inline constexpr int kAllCounted = 0;
// Written, but a read was left out: a malformed archive line, a read that
// could not be evaluated, or a start number that the start list lacks.
inline constexpr int kReadsLeftOut = 1;
inline constexpr int kNothingWritten = 2;  // wrong arguments or a fault before any output
// Written, but a result is held until an organiser decides: a start number
// read with different fobs or with a fob other than the start list's card.
// Reads may also have been left out.
inline constexpr int kNeedsDecision = 3;

// The printed results list as PDF bytes (results_pdf/, where Qt is there).
using PdfMaker = std::function<std::string(const ranking::PrintedResults&)>;

// Runs vintok-results with `args` (without the program name): the ranking
// goes to `out` unless --text names a file, every fault and the summary to
// `err`. `files` is the disk; `clock` dates the document and times the
// hub's answers; `pdf` makes the printed list for --pdf (none: --pdf is
// refused).
int RunResultsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   disk::FileSystem& files, clock::Clock& clock, const PdfMaker& pdf = {});

}  // namespace vintok::results
