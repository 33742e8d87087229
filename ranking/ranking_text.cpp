// The plain-text ranking: one table a class, for a terminal or a printout.

#include <string>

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

}  // namespace

std::string RankingText(const Ranking& ranking) {
  std::string text;
  for (const ClassRanking& ranked : ranking.classes) {
    if (!text.empty()) text += "\n";
    text += ranked.className + ": foxes";
    for (const int fox : ranked.course.foxes) text += " " + std::to_string(fox);
    text += ", time limit " + FormatRunTime(ranked.course.timeLimitSeconds) + "\n";
    if (ranked.rows.empty()) {
      text += "  no reads yet\n";
      continue;
    }
    size_t nameWidth = 4, clubWidth = 4;
    for (const RankingRow& row : ranked.rows) {
      nameWidth = std::max(nameWidth, Width(FullName(row.competitor)));
      clubWidth = std::max(clubWidth, Width(row.competitor.club));
    }
    text += Right("Pos", 4) + Right("No", 6) + "  " + Left("Name", nameWidth) + "  " +
            Left("Club", clubWidth) + "  Foxes" + Right("Time", 10) + "  Status\n";
    for (const RankingRow& row : ranked.rows) {
      std::string line = Right(row.position ? std::to_string(*row.position) : "", 4) +
                         Right(std::to_string(row.competitor.startNumber), 6) + "  " +
                         Left(FullName(row.competitor), nameWidth) + "  " +
                         Left(row.competitor.club, clubWidth) + "  " +
                         Right(std::to_string(row.foxesFound), 5) +
                         Right(row.runTime ? FormatRunTime(*row.runTime) : "", 10);
      if (row.status != RunStatus::OK) line += "  " + std::string(StatusName(row.status));
      while (!line.empty() && line.back() == ' ') line.pop_back();
      text += line + "\n";
    }
  }
  if (!ranking.unknownStartNumbers.empty() || !ranking.superseded.empty() ||
      ranking.repeatedReads > 0) {
    text += "\nReads that do not count\n";
    for (const ReadNote& note : ranking.unknownStartNumbers) {
      text += "Start number " + note.startNumberText + " is not in the start list: fob " +
              note.fobNumberText + " (" + note.controlCard + "), " + ReadPlace(note) + "\n";
    }
    for (const Superseded& s : ranking.superseded) {
      text += "Start number " + s.earlier.startNumberText + " was read again: the " +
              ReadPlace(s.earlier) + " is replaced by the " + ReadPlace(s.counted) + "\n";
    }
    if (ranking.repeatedReads > 0) {
      text += std::to_string(ranking.repeatedReads) +
              (ranking.repeatedReads == 1 ? " read was" : " reads were") +
              " given more than once and counted once\n";
    }
  }
  return text;
}

}  // namespace vintok::ranking
