#include "iof/result_list.h"

#include <libxml/xmlwriter.h>

#include <memory>
#include <new>

#include "base/civil_date.h"
#include "iof/iof_xml.h"
#include "text/int_text.h"

namespace vintok::iof {

using ranking::ClassRanking;
using ranking::Competitor;
using ranking::FoxSplit;
using ranking::Identifier;
using ranking::RankingRow;
using ranking::RunStatus;
using ranking::StatusName;

namespace {

std::string DateText(int year, int month, int day) {
  std::string y = std::to_string(year);
  while (y.size() < 4) y = "0" + y;
  return y + "-" + text::TwoDigitText(month) + "-" + text::TwoDigitText(day);
}

struct WriterFree {
  void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};
struct BufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

// xmlTextWriter with exceptions instead of return codes, and std::string in.
class Writer {
 public:
  Writer() : buffer_(xmlBufferCreate()) {
    if (!buffer_) throw std::bad_alloc();
    writer_.reset(xmlNewTextWriterMemory(buffer_.get(), 0));
    if (!writer_) throw std::bad_alloc();
    xmlTextWriterSetIndent(writer_.get(), 1);
    xmlTextWriterSetIndentString(writer_.get(), Text("  "));
    Check(xmlTextWriterStartDocument(writer_.get(), "1.0", "UTF-8", nullptr));
  }
  void Start(const char* name) { Check(xmlTextWriterStartElement(writer_.get(), Text(name))); }
  void Attribute(const char* name, const std::string& value) {
    Check(xmlTextWriterWriteAttribute(writer_.get(), Text(name), Text(value.c_str())));
  }
  void End() { Check(xmlTextWriterEndElement(writer_.get())); }
  void Text(const std::string& text) {
    Check(xmlTextWriterWriteString(writer_.get(), Text(text.c_str())));
  }
  void Element(const char* name, const std::string& value) {
    Check(xmlTextWriterWriteElement(writer_.get(), Text(name), Text(value.c_str())));
  }
  std::string Finish() {
    Check(xmlTextWriterEndDocument(writer_.get()));
    writer_.reset();  // flushes into the buffer
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_.get())),
                       static_cast<size_t>(xmlBufferLength(buffer_.get())));
  }

 private:
  static const xmlChar* Text(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
  static void Check(int result) {
    if (result < 0) throw std::runtime_error("the XML writer failed");
  }
  std::unique_ptr<xmlBuffer, BufferFree> buffer_;
  std::unique_ptr<xmlTextWriter, WriterFree> writer_;
};

// Results services read the card's system from this attribute.
constexpr const char* kPunchingSystem = "KESTRIX";

void WriteId(Writer& w, const Identifier& id) {
  w.Start("Id");
  if (!id.type.empty()) w.Attribute("type", id.type);
  w.Text(id.value);
  w.End();
}

void WriteControlCard(Writer& w, const std::string& card) {
  if (card.empty()) return;
  w.Start("ControlCard");
  w.Attribute("punchingSystem", kPunchingSystem);
  w.Text(card);
  w.End();
}

void WritePerson(Writer& w, const Competitor& c) {
  w.Start("Person");
  if (!c.sex.empty()) w.Attribute("sex", c.sex);
  for (const Identifier& id : c.personIds) WriteId(w, id);
  w.Start("Name");
  w.Element("Family", c.familyName);
  w.Element("Given", c.givenName);
  w.End();
  if (!c.country.empty()) {
    w.Start("Nationality");
    w.Attribute("code", c.country);
    w.End();
  }
  w.End();
  if (!c.club.empty()) {
    w.Start("Organisation");
    if (!c.clubId.value.empty()) WriteId(w, c.clubId);
    w.Element("Name", c.club);
    if (!c.clubShortName.empty()) w.Element("ShortName", c.clubShortName);
    if (!c.clubCountryCode.empty()) {
      w.Start("Country");
      w.Attribute("code", c.clubCountryCode);
      w.Text(c.clubCountryName);
      w.End();
    }
    w.End();
  }
}

void WriteResult(Writer& w, const RankingRow& row, int offset) {
  w.Start("PersonResult");
  WritePerson(w, row.competitor);
  w.Start("Result");
  w.Element("BibNumber", std::to_string(row.competitor.startNumber));
  if (row.startTime) w.Element("StartTime", IofDateTime(*row.startTime, offset));
  if (row.finishTime) w.Element("FinishTime", IofDateTime(*row.finishTime, offset));
  if (row.runTime) w.Element("Time", std::to_string(*row.runTime));
  if (row.timeBehind) w.Element("TimeBehind", std::to_string(*row.timeBehind));
  if (row.position) w.Element("Position", std::to_string(*row.position));
  w.Element("Status", std::string(StatusName(row.status)));
  // ARDF ranks by the foxes found first.
  if (row.status != RunStatus::DidNotStart) {
    w.Start("Score");
    w.Attribute("type", "Foxes");
    w.Text(std::to_string(row.foxesFound));
    w.End();
  }
  for (const FoxSplit& split : row.splits) {
    w.Start("SplitTime");
    if (split.kind == FoxSplit::Kind::Missing) w.Attribute("status", "Missing");
    if (split.kind == FoxSplit::Kind::Additional) w.Attribute("status", "Additional");
    w.Element("ControlCode", std::to_string(split.fox));
    if (split.sinceStart) w.Element("Time", std::to_string(*split.sinceStart));
    w.End();
  }
  WriteControlCard(w, row.controlCard);
  w.End();
  w.End();
}

void WriteWithoutRead(Writer& w, const Competitor& c) {
  w.Start("PersonResult");
  WritePerson(w, c);
  w.Start("Result");
  w.Element("BibNumber", std::to_string(c.startNumber));
  w.Element("Status", std::string(StatusName(RunStatus::DidNotStart)));
  WriteControlCard(w, c.controlCard);
  w.End();
  w.End();
}

}  // namespace

std::string IofDateTime(int64_t localSeconds, int utcOffsetHours) {
  const int64_t days = localSeconds >= 0 ? localSeconds / 86400 : (localSeconds - 86399) / 86400;
  const int64_t second = localSeconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  const int offset = utcOffsetHours < 0 ? -utcOffsetHours : utcOffsetHours;
  return DateText(date.year, date.month, date.day) + "T" + text::TwoDigitText(second / 3600) + ":" +
         text::TwoDigitText(second / 60 % 60) + ":" + text::TwoDigitText(second % 60) +
         (utcOffsetHours < 0 ? "-" : "+") + text::TwoDigitText(offset) + ":00";
}

std::string ResultListDocument(const ranking::Ranking& ranking, const ResultListInfo& info) {
  Writer w;
  w.Start("ResultList");
  w.Attribute("xmlns", kIofNamespace);
  w.Attribute("iofVersion", "3.0");
  w.Attribute("createTime", IofDateTime(info.createdUtc + int64_t{info.utcOffsetHours} * 3600,
                                        info.utcOffsetHours));
  w.Attribute("creator", info.creator);
  w.Attribute("status", info.complete ? "Complete" : "Snapshot");
  w.Start("Event");
  w.Element("Name", info.eventName);
  w.Start("StartTime");
  w.Element("Date", DateText(info.eventYear, info.eventMonth, info.eventDay));
  // The opening of the event's time window, on its clock.
  const std::string offset = IofDateTime(0, info.utcOffsetHours).substr(19);
  w.Element("Time", text::TwoDigitText(info.openHour) + ":00:00" + offset);
  w.End();
  w.End();
  for (const ClassRanking& ranked : ranking.classes) {
    if (ranked.rows.empty() && !info.complete) continue;
    w.Start("ClassResult");
    w.Start("Class");
    w.Element("Name", ranked.className);
    w.End();
    for (const RankingRow& row : ranked.rows) WriteResult(w, row, info.utcOffsetHours);
    if (info.complete)
      for (const Competitor& c : ranked.withoutRead) WriteWithoutRead(w, c);
    w.End();
  }
  w.End();
  return w.Finish();
}

}  // namespace vintok::iof
