#include "ranking/class_rules.h"

#include <algorithm>
#include <set>

#include "ranking/start_list.h"
#include "ranking/utf8_text.h"
#include "text/text_encoding.h"

namespace vintok::ranking {
namespace {

[[noreturn]] void Fail(const std::string& fileName, int line, const std::string& reason) {
  throw ClassRulesError(fileName + ": line " + std::to_string(line) + ": " + reason);
}

std::vector<int> ParseFoxes(std::string_view value, const std::string& fileName, int line) {
  std::vector<int> foxes;
  std::set<int> seen;
  size_t at = 0;
  while (at <= value.size()) {
    size_t end = value.find_first_of(", ", at);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view item = value.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    const int fox = ParseStartNumber(item);
    if (fox < 0)
      Fail(fileName, line, "fox \"" + std::string(item) + "\" is not a whole number above 0");
    if (!seen.insert(fox).second)
      Fail(fileName, line, "fox " + std::to_string(fox) + " is named twice");
    foxes.push_back(fox);
  }
  if (foxes.empty()) Fail(fileName, line, "Foxes names no fox");
  return foxes;
}

}  // namespace

const ClassRule* ClassRules::Find(std::string_view className) const {
  for (const ClassRule& rule : classes)
    if (rule.className == className) return &rule;
  return nullptr;
}

ClassRules ReadClassRules(std::string_view bytes, const std::string& fileName) {
  const std::string text = text::TextAsUtf8(bytes);
  ClassRules rules;
  int line = 0;
  for (const std::string_view raw : SplitLines(text)) {
    ++line;
    const std::string_view content = TrimBlanks(raw);
    if (content.empty() || content.front() == '#' || content.front() == ';') continue;
    if (content.front() == '[') {
      if (content.back() != ']') Fail(fileName, line, "a class heading must end with ]");
      const std::string name(TrimBlanks(content.substr(1, content.size() - 2)));
      if (name.empty()) Fail(fileName, line, "a class heading without a class name");
      if (const ClassRule* earlier = rules.Find(name))
        Fail(fileName, line,
             "class " + name + " is given twice (line " + std::to_string(earlier->line) + " too)");
      rules.classes.push_back(ClassRule{name, std::nullopt, std::nullopt, line, 0});
      continue;
    }
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos)
      Fail(fileName, line, "expected [Class], Foxes = ... or TimeLimit = ...");
    if (rules.classes.empty()) Fail(fileName, line, "a key before the first [Class] heading");
    const std::string_view key = TrimBlanks(content.substr(0, equals));
    const std::string_view value = TrimBlanks(content.substr(equals + 1));
    ClassRule& rule = rules.classes.back();
    if (EqualIgnoringCase(key, "Foxes")) {
      if (rule.foxes) Fail(fileName, line, "Foxes is given twice for class " + rule.className);
      rule.foxes = ParseFoxes(value, fileName, line);
      rule.foxesLine = line;
    } else if (EqualIgnoringCase(key, "TimeLimit")) {
      if (rule.timeLimitMinutes)
        Fail(fileName, line, "TimeLimit is given twice for class " + rule.className);
      const int minutes = ParseStartNumber(value);
      if (minutes < 0 || minutes > 100000)
        Fail(fileName, line,
             "TimeLimit \"" + std::string(value) + "\" is not a whole number of minutes above 0");
      rule.timeLimitMinutes = minutes;
    } else {
      Fail(fileName, line, "unknown key \"" + std::string(key) + "\" (Foxes or TimeLimit)");
    }
  }
  return rules;
}

std::vector<int> EventFoxes(const config::EventConfig& event) {
  std::set<int> foxes;
  for (int slot = 0; slot < config::kSlotCount; ++slot) {
    const int32_t fox = event.FoxNumbers[static_cast<size_t>(slot)];
    if (fox > 0 && slot != event.StartControl && slot != event.FinishControl) foxes.insert(fox);
  }
  return {foxes.begin(), foxes.end()};
}

Course CourseOf(const ClassRules& rules, std::string_view className,
                const config::EventConfig& event) {
  Course course{EventFoxes(event), int64_t{event.TimeLimit} * 60};
  if (const ClassRule* rule = rules.Find(className)) {
    if (rule->foxes) course.foxes = *rule->foxes;
    if (rule->timeLimitMinutes) course.timeLimitSeconds = int64_t{*rule->timeLimitMinutes} * 60;
  }
  return course;
}

void CheckAgainstEvent(const ClassRules& rules, const config::EventConfig& event,
                       const std::string& fileName) {
  const std::vector<int> known = EventFoxes(event);
  for (const ClassRule& rule : rules.classes) {
    if (!rule.foxes) continue;
    for (const int fox : *rule.foxes)
      if (!std::binary_search(known.begin(), known.end(), fox))
        Fail(fileName, rule.foxesLine,
             "fox " + std::to_string(fox) + " of class " + rule.className +
                 " is not a fox of the event file");
  }
}

void CheckAgainstStartList(const ClassRules& rules, const StartList& startList,
                           const std::string& fileName) {
  std::vector<std::string> classes;
  for (const Competitor& c : startList.Competitors())
    if (std::find(classes.begin(), classes.end(), c.className) == classes.end())
      classes.push_back(c.className);
  for (const ClassRule& rule : rules.classes) {
    if (std::find(classes.begin(), classes.end(), rule.className) != classes.end()) continue;
    std::string known;
    for (const std::string& name : classes) known += (known.empty() ? "" : ", ") + name;
    Fail(fileName, rule.line,
         "class " + rule.className + " is not in the start list (" +
             (known.empty() ? "it names no competitor" : "its classes: " + known) + ")");
  }
}

}  // namespace vintok::ranking
