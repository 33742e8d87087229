#pragma once

// Which foxes each class looks for and its time limit. By default a class
// looks for every fox of the event file and has the event file's TimeLimit;
// a class rules file names the classes that differ:
//
//   # ARDF categories often look for fewer foxes.
//   [W21]
//   Foxes = 1, 2, 3, 5
//   TimeLimit = 140
//
// One section a class, named exactly as the start list names the class.
// Foxes lists fox numbers of the event file; TimeLimit is in minutes. Either
// key may be left out, and the event file's value counts for it. Lines that
// start with # or ; are comments; keys are matched without regard to case.
// UTF-8 (with or without its byte-order mark) or Windows-1252.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/event_config.h"
#include "ranking/start_list.h"

namespace vintok::ranking {

// A class rules file that cannot be used: the message names the file and the line.
class ClassRulesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClassRule {
  std::string className;
  std::optional<std::vector<int>> foxes;  // in the file's order
  std::optional<int> timeLimitMinutes;
  int line = 0;       // the section's line
  int foxesLine = 0;  // the line of the Foxes key
};

struct ClassRules {
  std::vector<ClassRule> classes;
  const ClassRule* Find(std::string_view className) const;
};

// Reads a class rules file. Throws ClassRulesError "<fileName>: line <n>:
// <reason>" for the first fault: a key outside a section or unknown, a class
// named twice, a fox number that is not a whole number above 0 or given
// twice, a time limit that is not a whole number of minutes above 0.
ClassRules ReadClassRules(std::string_view bytes, const std::string& fileName);

// What a class is ranked by.
struct Course {
  std::vector<int> foxes;  // the fox numbers that count, in the rules' order
  int64_t timeLimitSeconds = 0;
};

// The event file's fox numbers, ascending, each once.
std::vector<int> EventFoxes(const config::EventConfig& event);

// The course of a class: its rule where it has one, else the event file's
// foxes and TimeLimit (minutes).
Course CourseOf(const ClassRules& rules, std::string_view className,
                const config::EventConfig& event);

// Throws ClassRulesError "<fileName>: line <n>: fox 7 of class W21 is not a
// fox of the event file" when a class names a fox that no slot has.
void CheckAgainstEvent(const ClassRules& rules, const config::EventConfig& event,
                       const std::string& fileName);

// Throws ClassRulesError "<fileName>: line <n>: class W12 is not in the start
// list (its classes: M21, W21, M60)" when a section names a class that no
// competitor runs in: a typing slip there would rank the real class by the
// event file's foxes and time limit without a word.
void CheckAgainstStartList(const ClassRules& rules, const StartList& startList,
                           const std::string& fileName);

}  // namespace vintok::ranking
