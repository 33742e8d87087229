#include "iof/iof_start_list.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include "iof/iof_xml.h"
#include "ranking/utf8_text.h"
#include "text/text_encoding.h"

namespace vintok::iof {

using ranking::Competitor;
using ranking::ParseSecondOfDay;
using ranking::ParseStartNumber;
using ranking::ReadCsvStartList;
using ranking::StartList;
using ranking::StartListError;
using ranking::TrimBlanks;

namespace {

std::string NameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool Is(const xmlNode* node, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name)) && node->ns != nullptr &&
         xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(kIofNamespace));
}

const xmlNode* Child(const xmlNode* parent, const char* name) {
  for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
    if (Is(child, name)) return child;
  return nullptr;
}

std::string TextOf(const xmlNode* node) {
  if (node == nullptr) return "";
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  // Element content may be laid out over lines.
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return std::string(TrimBlanks(text));
}

std::string AttributeOf(const xmlNode* node, const char* name) {
  if (node == nullptr) return "";
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return std::string(TrimBlanks(text));
}

struct ParseFaults {
  std::string first;
};

void KeepFirst(void* parser, xmlErrorPtr error) {
  auto* faults = static_cast<ParseFaults*>(static_cast<xmlParserCtxt*>(parser)->_private);
  if (!faults->first.empty() || error->level < XML_ERR_ERROR) return;
  std::string message = error->message ? error->message : "not well-formed";
  while (!message.empty() && message.back() == '\n') message.pop_back();
  faults->first = "line " + std::to_string(error->line) + ": " + message;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The offset an IOF dateTime ends with, as seconds east of UTC: "Z",
// "+02:00", "-05:30" (at most 14 hours, as XML Schema has it); none for
// another text.
std::optional<int> ZoneSeconds(std::string_view zone) {
  if (zone == "Z") return 0;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
      !AllDigits(zone.substr(1, 2)) || !AllDigits(zone.substr(4, 2)))
    return std::nullopt;
  const int hours = std::stoi(std::string(zone.substr(1, 2)));
  const int minutes = std::stoi(std::string(zone.substr(4, 2)));
  if (minutes > 59 || hours * 60 + minutes > 14 * 60) return std::nullopt;
  return (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
}

std::string UtcText(int offsetHours) {
  if (offsetHours == 0) return "UTC";
  return "UTC" + std::string(offsetHours < 0 ? "-" : "+") + std::to_string(std::abs(offsetHours));
}

// The time of day on the event's clock of an IOF dateTime,
// "2012-06-19T10:02:00+02:00" (fractions of a second dropped): moved from
// the offset it names to the event's; a time without an offset is the
// event's own. Throws std::invalid_argument with the reason for a text that
// is no dateTime, and for a time that falls on another day at the event.
int EventSecondOfDay(const std::string& text, int eventUtcOffsetHours) {
  const std::string notATime = "StartTime \"" + text + "\" is not a date and time";
  const size_t t = text.find('T');
  if (t == std::string::npos || text.size() < t + 9 || text[t + 3] != ':' || text[t + 6] != ':')
    throw std::invalid_argument(notATime);
  const int second = ParseSecondOfDay(std::string_view(text).substr(t + 1, 8));
  size_t zone = t + 9;
  if (zone < text.size() && text[zone] == '.') {
    ++zone;
    while (zone < text.size() && text[zone] >= '0' && text[zone] <= '9') ++zone;
  }
  if (second < 0) throw std::invalid_argument(notATime);
  if (zone == text.size()) return second;
  const std::optional<int> offset = ZoneSeconds(std::string_view(text).substr(zone));
  if (!offset) throw std::invalid_argument(notATime);
  const int atEvent = second - *offset + eventUtcOffsetHours * 3600;
  if (atEvent < 0 || atEvent >= 24 * 3600)
    throw std::invalid_argument("StartTime \"" + text + "\" is on another day at the event (" +
                                UtcText(eventUtcOffsetHours) + ")");
  return atEvent;
}

}  // namespace

ranking::StartList ReadIofStartList(std::string_view bytes, const std::string& fileName,
                                    int eventUtcOffsetHours) {
  ParseFaults faults;
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (parser == nullptr) throw std::bad_alloc();
  parser->_private = &faults;
  parser->sax->serror = KeepFirst;
  // No network and no DTD: the file is read as it stands, entities unexpanded.
  XmlDocPtr doc(xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()),
                                  fileName.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_BIG_LINES));
  xmlFreeParserCtxt(parser);
  if (!doc) {
    throw StartListError(fileName + ": " +
                         (faults.first.empty() ? "line 1: not an XML document" : faults.first));
  }
  const auto fail = [&fileName](const xmlNode* node, const std::string& reason) {
    throw StartListError(fileName + ": line " + std::to_string(xmlGetLineNo(node)) + ": " + reason);
  };
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  // Entities could make a small file expand without end; IOF files have none.
  if (doc->intSubset != nullptr)
    fail(root, "a document type declaration (<!DOCTYPE>) is not accepted in a start list");
  if (!Is(root, "StartList"))
    fail(root, "the document is " + NameOf(root) + ", not an IOF XML 3.0 StartList");

  StartList list;
  for (const xmlNode* classStart = root->children; classStart; classStart = classStart->next) {
    if (!Is(classStart, "ClassStart")) continue;
    const std::string className = TextOf(Child(Child(classStart, "Class"), "Name"));
    if (className.empty()) fail(classStart, "ClassStart without Class/Name");
    for (const xmlNode* start = classStart->children; start; start = start->next) {
      if (!Is(start, "PersonStart")) continue;
      const xmlNode* person = Child(start, "Person");
      const xmlNode* name = Child(person, "Name");
      // A start list for several races holds one Start per race; the first counts.
      const xmlNode* race = Child(start, "Start");
      Competitor c;
      const std::string bib = TextOf(Child(race, "BibNumber"));
      if (bib.empty()) fail(start, "PersonStart without Start/BibNumber");
      c.startNumber = ParseStartNumber(bib);
      if (c.startNumber < 0)
        fail(Child(race, "BibNumber"), "BibNumber \"" + bib + "\" is not a whole number above 0");
      c.familyName = TextOf(Child(name, "Family"));
      c.givenName = TextOf(Child(name, "Given"));
      if (c.familyName.empty()) fail(start, "PersonStart without Person/Name/Family");
      c.country = AttributeOf(Child(person, "Nationality"), "code");
      c.sex = AttributeOf(person, "sex");
      if (!c.sex.empty() && c.sex != "M" && c.sex != "F")
        fail(person, "Person sex \"" + c.sex + "\" is neither M nor F");
      for (const xmlNode* id = person ? person->children : nullptr; id; id = id->next)
        if (Is(id, "Id") && !TextOf(id).empty())
          c.personIds.push_back({AttributeOf(id, "type"), TextOf(id)});
      const xmlNode* club = Child(start, "Organisation");
      c.club = TextOf(Child(club, "Name"));
      const xmlNode* clubId = Child(club, "Id");
      c.clubId = {AttributeOf(clubId, "type"), TextOf(clubId)};
      c.clubShortName = TextOf(Child(club, "ShortName"));
      c.clubCountryCode = AttributeOf(Child(club, "Country"), "code");
      c.clubCountryName = TextOf(Child(club, "Country"));
      c.className = className;
      c.controlCard = TextOf(Child(race, "ControlCard"));
      if (const xmlNode* startTime = Child(race, "StartTime")) {
        try {
          c.startSecondOfDay = EventSecondOfDay(TextOf(startTime), eventUtcOffsetHours);
        } catch (const std::invalid_argument& reason) {
          fail(startTime, reason.what());
        }
      }
      c.where = "line " + std::to_string(xmlGetLineNo(start));
      list.Add(std::move(c), fileName);
    }
  }
  return list;
}

ranking::StartList ReadStartList(std::string_view bytes, const std::string& fileName,
                                 int eventUtcOffsetHours) {
  std::string_view text = bytes;
  if (text.starts_with(text::kUtf8Mark)) text.remove_prefix(text::kUtf8Mark.size());
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n'))
    text.remove_prefix(1);
  return text.starts_with("<") ? ReadIofStartList(bytes, fileName, eventUtcOffsetHours)
                               : ReadCsvStartList(bytes, fileName);
}

}  // namespace vintok::iof
