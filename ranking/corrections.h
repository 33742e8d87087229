#pragma once

// An organiser's corrections to the results, from a plain text file edited
// in any editor (Notepad's CR LF and byte-order mark alike):
//
//   # Corrections: one a line, the start number first.
//   12 Disqualified Crossed the out-of-bounds area
//   23 DidNotStart
//   5  Finish 11:42:10
//   13 Counts 0C5A3E1100000113
//
// Disqualified takes a reason; DidNotStart nothing; Finish a finish time on
// the event's clock (hh:mm:ss or hh:mm) for a read whose start is valid; Counts
// names the fob (its registration number or its fob number) whose read counts
// for a start number read with different fobs. Keywords are matched without
// regard to case; lines that start with # or ; are comments. UTF-8 (with or
// without its byte-order mark) or Windows-1252.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ranking/start_list.h"

namespace vintok::ranking {

// A corrections file that cannot be used: the message names the file and the line.
class CorrectionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Correction {
  enum class Kind { Disqualified, DidNotStart, Finish, Counts };
  int startNumber = 0;
  Kind kind = Kind::Disqualified;
  std::string reason;         // Disqualified
  int finishSecondOfDay = 0;  // Finish: seconds after midnight on the event's clock
  std::string fob;            // Counts: a registration number or a fob number
  std::string where;          // "corrections.txt line 4"
};

struct Corrections {
  std::vector<Correction> corrections;  // in the file's order
  // The correction of that kind for the start number, or null.
  const Correction* Find(int startNumber, Correction::Kind kind) const;
};

// Reads a corrections file. Throws CorrectionsError "<fileName>: line <n>:
// <reason>" for the first fault: a start number that is not a whole number
// or that `startList` lacks, an unknown keyword, a missing reason, time or
// fob, a start number corrected twice the same way, or DidNotStart together
// with another correction.
Corrections ReadCorrections(std::string_view bytes, const std::string& fileName,
                            const StartList& startList);

}  // namespace vintok::ranking
