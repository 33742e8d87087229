// Any bytes as a start list, in both forms: a reader refuses them with its
// error or gives competitors with a start number above 0 (each once), a
// family name and a class, in UTF-8; and every start list it accepts gives a
// ResultList that the IOF schema accepts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "iof/iof_schema.h"
#include "iof/iof_start_list.h"
#include "iof/result_list.h"
#include "ranking/ranking.h"
#include "text/text_encoding.h"

namespace {

using namespace vintok::ranking;
using namespace vintok::iof;

void CheckAccepted(const StartList& list) {
  std::set<int> numbers;
  for (const Competitor& c : list.Competitors()) {
    Check(c.startNumber > 0);
    Check(numbers.insert(c.startNumber).second);
    Check(list.Find(c.startNumber) == &c);
    Check(!c.familyName.empty() && !c.className.empty());
    for (const std::string* text :
         {&c.familyName, &c.givenName, &c.club, &c.className, &c.country, &c.controlCard})
      Check(vintok::text::IsUtf8(*text));
  }
  // Everyone in, without a read: the document names every competitor.
  vintok::config::EventConfig event;
  event.FinishControl = 31;
  event.TimeLimit = 120;
  event.FoxNumbers[1] = 1;
  const Ranking ranking = RankEvent({}, list, {}, event);
  ResultListInfo info;
  info.eventName = "E";
  info.eventYear = 2012, info.eventMonth = 6, info.eventDay = 19;
  info.complete = true;
  info.creator = "fuzz";
  static const IofSchema schema;
  const std::vector<std::string> faults = schema.Faults(ResultListDocument(ranking, info));
  if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.front().c_str());
  Check(faults.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto readIof = [](std::string_view text, const std::string& name) {
    return ReadIofStartList(text, name, 2);
  };
  for (const auto& reader :
       std::initializer_list<std::function<StartList(std::string_view, const std::string&)>>{
           ReadCsvStartList, readIof}) {
    try {
      CheckAccepted(reader(bytes, "start"));
    } catch (const StartListError& error) {
      Check(std::string_view(error.what()).starts_with("start: "));
    }
  }
  return 0;
}
