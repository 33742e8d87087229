#include "ranking/corrections.h"

#include <algorithm>

#include "ranking/utf8_text.h"
#include "text/text_encoding.h"

namespace vintok::ranking {
namespace {

[[noreturn]] void Fail(const std::string& fileName, int line, const std::string& reason) {
  throw CorrectionsError(fileName + ": line " + std::to_string(line) + ": " + reason);
}

// The first word of `text` (up to a blank) and what follows it, trimmed.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
  const size_t end = text.find_first_of(" \t");
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), TrimBlanks(text.substr(end))};
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::pair<const char*, Correction::Kind> kKeywords[] = {
    {"Disqualified", Correction::Kind::Disqualified},
    {"DidNotStart", Correction::Kind::DidNotStart},
    {"Finish", Correction::Kind::Finish},
    {"Counts", Correction::Kind::Counts},
};

Correction ParseLine(std::string_view content, const std::string& fileName, int line,
                     const StartList& startList) {
  const auto [number, rest] = SplitWord(content);
  Correction correction;
  correction.startNumber = ParseStartNumber(number);
  if (correction.startNumber < 0)
    Fail(fileName, line,
         "start number \"" + std::string(number) + "\" is not a whole number above 0");
  if (startList.Find(correction.startNumber) == nullptr)
    Fail(fileName, line, "start number " + std::string(number) + " is not in the start list");
  const auto [keyword, value] = SplitWord(rest);
  // Named here: a lambda may not take a structured binding with the clang of the fuzz build.
  const std::string_view keywordGiven = keyword;
  const auto known = std::find_if(std::begin(kKeywords), std::end(kKeywords), [&](const auto& k) {
    return EqualIgnoringCase(keywordGiven, k.first);
  });
  if (known == std::end(kKeywords))
    Fail(fileName, line,
         (keyword.empty() ? std::string("no correction")
                          : "unknown correction \"" + std::string(keyword) + "\"") +
             " after the start number (Disqualified, DidNotStart, Finish or Counts)");
  correction.kind = known->second;
  switch (correction.kind) {
    case Correction::Kind::Disqualified:
      if (value.empty()) Fail(fileName, line, "Disqualified needs a reason after it");
      correction.reason = value;
      break;
    case Correction::Kind::DidNotStart:
      if (!value.empty())
        Fail(fileName, line, "DidNotStart takes nothing after it: \"" + std::string(value) + "\"");
      break;
    case Correction::Kind::Finish:
      correction.finishSecondOfDay = ParseSecondOfDay(value);
      if (correction.finishSecondOfDay < 0)
        Fail(fileName, line,
             "Finish \"" + std::string(value) + "\" is not a time of day (hh:mm:ss or hh:mm)");
      break;
    case Correction::Kind::Counts:
      if (value.empty() || value.find_first_of(" \t") != std::string_view::npos)
        Fail(fileName, line, "Counts needs the fob whose read counts (its registration number)");
      correction.fob = value;
      break;
  }
  correction.where = BaseName(fileName) + " line " + std::to_string(line);
  return correction;
}

}  // namespace

const Correction* Corrections::Find(int startNumber, Correction::Kind kind) const {
  for (const Correction& c : corrections)
    if (c.startNumber == startNumber && c.kind == kind) return &c;
  return nullptr;
}

Corrections ReadCorrections(std::string_view bytes, const std::string& fileName,
                            const StartList& startList) {
  const std::string text = text::TextAsUtf8(bytes);
  Corrections result;
  int line = 0;
  for (const std::string_view raw : SplitLines(text)) {
    ++line;
    const std::string_view content = TrimBlanks(raw);
    if (content.empty() || content.front() == '#' || content.front() == ';') continue;
    Correction correction = ParseLine(content, fileName, line, startList);
    for (const Correction& earlier : result.corrections) {
      if (earlier.startNumber != correction.startNumber) continue;
      const bool twice = earlier.kind == correction.kind;
      const bool notStarted = earlier.kind == Correction::Kind::DidNotStart ||
                              correction.kind == Correction::Kind::DidNotStart;
      if (twice || notStarted)
        Fail(fileName, line,
             "start number " + std::to_string(correction.startNumber) +
                 (twice ? " is corrected this way twice"
                        : ": DidNotStart goes with no other correction") +
                 " (" + earlier.where + " too)");
    }
    result.corrections.push_back(std::move(correction));
  }
  return result;
}

}  // namespace vintok::ranking
