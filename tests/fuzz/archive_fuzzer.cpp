// Any bytes as a readout archive: the reader takes back whole records or
// names the faulty line, never anything in between. Every record it takes
// back is written again and read back the same, and is replayed through the
// evaluation, the report and the export of its edition.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/event_config.h"
#include "event/archived_read_evaluation.h"
#include "fuzz_check.h"
#include "readout/readout_archive.h"
#include "worked_event.h"

namespace {

using namespace vintok;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const readout::ArchiveContents contents = readout::ParseArchive(text);

  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  int previous = 1;  // the header's line
  for (const readout::ArchiveEntry& entry : contents.reads) {
    Check(entry.line > previous && entry.line <= lines);
    Check(entry.offset + entry.bytes.size() <= text.size() &&
          text.substr(entry.offset, entry.bytes.size()) == entry.bytes);
    previous = entry.line;
  }
  for (const readout::ArchiveFault& fault : contents.faults) {
    Check(fault.line >= 1 && fault.line <= lines);
    Check(!fault.reason.empty());
  }

  std::string again = readout::ArchiveHeader();
  for (const readout::ArchiveEntry& entry : contents.reads)
    again += readout::ArchiveRecord(entry.read);
  const readout::ArchiveContents reread = readout::ParseArchive(again);
  Check(reread.faults.empty());
  Check(reread.reads.size() == contents.reads.size());
  for (size_t i = 0; i < reread.reads.size(); ++i)
    Check(readout::ArchiveRecord(reread.reads[i].read) ==
          readout::ArchiveRecord(contents.reads[i].read));

  static const config::EventConfig event = testing::WorkedConfig();
  for (const readout::ArchiveEntry& entry : contents.reads) {
    try {
      const event::ReplayedRead replayed = event::EvaluateArchivedRead(entry.read, event);
      Check(replayed.outputs.logBlock.ends_with("\r\n-----------------------\r\n\r\n"));
      Check(replayed.outputs.Exported() == replayed.evaluation.ErrorLines.empty());
    } catch (const std::runtime_error&) {
      // An override hour or minute below zero cannot be encoded; the window
      // shows that error too.
    }
  }
  return 0;
}
