// The plain-text ranking: one table a class, for a terminal or a printout.

#include <algorithm>
#include <string>

#include "ranking/printed_results.h"
#include "ranking/ranking.h"

namespace vintok::ranking {
namespace {

// Characters, not bytes, so that names with accents line up.
size_t Width(std::string_view text) {
  size_t width = 0;
  for (const char byte : text)
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++width;
  return width;
}

std::string Left(std::string_view text, size_t width) {
  std::string cell(text);
  for (size_t w = Width(text); w < width; ++w) cell += ' ';
  return cell;
}

std::string Right(std::string_view text, size_t width) {
  std::string cell;
  for (size_t w = Width(text); w < width; ++w) cell += ' ';
  return cell + std::string(text);
}

std::string ReadPlace(const ReadNote& note) {
  return "read " + note.readTime + " (" + note.origin + ")";
}

std::string ReadLine(const ReadNote& note) {
  return "fob " + note.fobNumberText + " (" + note.controlCard + "), " + ReadPlace(note);
}

// "Start number 12 (Eva Gale, W21)"
std::string Who(const Competitor& c) {
  return "Start number " + std::to_string(c.startNumber) + " (" + FullName(c) + ", " + c.className +
         ")";
}

std::string CorrectionLine(const AppliedCorrection& applied) {
  const Correction& c = applied.correction;
  std::string what;
  switch (c.kind) {
    case Correction::Kind::Disqualified:
      what = "disqualified: " + c.reason;
      break;
    case Correction::Kind::DidNotStart:
      what = "did not start";
      break;
    case Correction::Kind::Finish:
      what = "finish corrected to " + FormatRunTime(c.finishSecondOfDay);
      break;
    case Correction::Kind::Counts:
      what = "the read of fob " + c.fob + " counts";
      break;
  }
  return Who(applied.competitor) + ": " + what + " (" + c.where + ")";
}

std::string ConflictLine(const FobConflict& conflict) {
  const Competitor& c = conflict.competitor;
  std::string line = Who(c) + " was read with ";
  if (conflict.otherFobs) line += "different fobs";
  if (conflict.otherFobs && conflict.notListedCard) line += " and ";
  if (conflict.notListedCard) line += "a fob other than the start list's card " + c.controlCard;
  return line + "; the result is held until a correction names the read that counts:";
}

// One row of a class's table.
std::string RowLine(const PrintedRow& row, size_t nameWidth, size_t clubWidth) {
  std::string line = Right(row.position, 4) + Right(row.startNumber, 6) + "  " +
                     Left(row.name, nameWidth) + "  " + Left(row.club, clubWidth) + "  " +
                     Right(row.foxes, 5) + Right(row.time, 10);
  if (!row.status.empty()) line += "  " + row.status;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

}  // namespace

std::string ClassHeading(const ClassRanking& ranked) {
  std::string heading = ranked.className + ": foxes";
  for (const int fox : ranked.course.foxes) heading += " " + std::to_string(fox);
  return heading + ", time limit " + FormatRunTime(ranked.course.timeLimitSeconds);
}

NoteGroup DecisionNotes(const Ranking& ranking) {
  NoteGroup decisions{"Results that need a decision", {}};
  for (const FobConflict& conflict : ranking.conflicts) {
    decisions.lines.push_back(ConflictLine(conflict));
    for (const ReadNote& note : conflict.reads) decisions.lines.push_back("  " + ReadLine(note));
  }
  return decisions;
}

std::vector<NoteGroup> RankingNotes(const Ranking& ranking) {
  NoteGroup decisions = DecisionNotes(ranking);
  NoteGroup faults{"Corrections that cannot be applied", ranking.correctionFaults};
  NoteGroup corrections{"Corrections", {}};
  for (const AppliedCorrection& applied : ranking.corrections) {
    corrections.lines.push_back(CorrectionLine(applied));
    for (const ReadNote& note : applied.notCounted)
      corrections.lines.push_back("  not counted: " + ReadLine(note));
  }
  NoteGroup notCounted{"Reads that do not count", {}};
  for (const ReadNote& note : ranking.unknownStartNumbers) {
    notCounted.lines.push_back("Start number " + note.startNumberText +
                               " is not in the start list: " + ReadLine(note));
  }
  for (const Superseded& s : ranking.superseded) {
    notCounted.lines.push_back(
        "Start number " + s.earlier.startNumberText +
        (s.punchesDiffer ? " was read again with other punches: the " : " was read again: the ") +
        ReadPlace(s.earlier) + " is replaced by the " + ReadPlace(s.counted) +
        (s.punchesDiffer ? ", which counts (the later read counts)" : ""));
  }
  if (ranking.repeatedReads > 0) {
    notCounted.lines.push_back(std::to_string(ranking.repeatedReads) +
                               (ranking.repeatedReads == 1 ? " read was" : " reads were") +
                               " given more than once and counted once");
  }
  NoteGroup clockSteps{
      "Clocks that went back (within an archive the later line counts as the later read)",
      ranking.clockSteps};
  std::vector<NoteGroup> groups;
  for (NoteGroup* group : {&decisions, &faults, &corrections, &notCounted, &clockSteps})
    if (!group->lines.empty()) groups.push_back(std::move(*group));
  return groups;
}

std::string RankingText(const Ranking& ranking, bool withoutRead) {
  const PrintedResults printed = PrintedResultsOf(ranking, "", "", withoutRead);
  std::string text;
  for (const PrintedClass& printedClass : printed.classes) {
    if (!text.empty()) text += "\n";
    text += printedClass.heading + "\n";
    if (printedClass.rows.empty()) {
      text += "  no reads yet\n";
      continue;
    }
    size_t nameWidth = 4, clubWidth = 4;
    for (const PrintedRow& row : printedClass.rows) {
      nameWidth = std::max(nameWidth, Width(row.name));
      clubWidth = std::max(clubWidth, Width(row.club));
    }
    text += Right("Pos", 4) + Right("No", 6) + "  " + Left("Name", nameWidth) + "  " +
            Left("Club", clubWidth) + "  Foxes" + Right("Time", 10) + "  Status\n";
    for (const PrintedRow& row : printedClass.rows) text += RowLine(row, nameWidth, clubWidth);
  }
  for (const NoteGroup& group : printed.notes) {
    text += "\n" + group.heading + "\n";
    for (const std::string& line : group.lines) text += line + "\n";
  }
  return text;
}

}  // namespace vintok::ranking
