// Any marker beside a file of whole blocks: the recovery never removes the
// file and never touches a byte before the length the marker names; it cuts
// only when the marker names this very file and what follows that length is
// a proper beginning of the marker's block (which a marker left by a killed
// append cannot be told apart from). Any other marker leaves every landed
// block as it is and is kept, byte for byte, as evidence. The next append
// then lands whole at the end.
//
// The first byte chooses how the rest is used: as the marker's bytes as they
// stand, or as the parts of a well-formed marker (this file or another, a
// length, a block that may begin with the file's own bytes).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fixed_clock.h"
#include "fuzz_check.h"
#include "memory_file_system.h"
#include "readout/append_file.h"
#include "readout/append_marker.h"

namespace {

using namespace vintok;

const std::string kPath = "ibutton.kor";
const std::string kHeader = "@SAVE\r\n@BEGIN-KOR\r\n";
const std::string kBlocks =
    "# -- Start No.12 Fob No:12 --\r\n127 12 10:00:00'00 19.06.12 0; #start\r\n"
    "# -- Start No.13 Fob No:13 --\r\n127 13 10:01:00'00 19.06.12 0; #start\r\n"
    "# -- Start No.14 Fob No:14 --\r\n127 14 10:02:00'00 19.06.12 0; #start\r\n";
const std::string kNext = "# -- Start No.15 Fob No:15 --\r\n";

uint64_t TakeNumber(std::string_view& data) {
  uint64_t value = 0;
  for (int i = 0; i < 8 && !data.empty(); ++i) {
    value = value << 8 | static_cast<uint8_t>(data.front());
    data.remove_prefix(1);
  }
  return value;
}

// A well-formed marker from the input's parts.
std::string BuiltMarker(testing::MemoryFileSystem& disk, const std::string& file,
                        std::string_view data) {
  const uint8_t how = data.empty() ? 0 : static_cast<uint8_t>(data.front());
  if (!data.empty()) data.remove_prefix(1);
  readout::AppendMarker marker;
  std::error_code error;
  const std::string named = how & 1 ? kPath : "other.kor";
  if (how & 1) {
    disk.Open(kPath, disk::OpenMode::Read, error)->Identity(marker.file);
  } else {
    marker.file = {0, TakeNumber(data)};
  }
  marker.before = TakeNumber(data) % (file.size() + 8);
  if (how & 2 && marker.before <= file.size()) marker.block = file.substr(marker.before);
  if (how & 4 && !marker.block.empty()) marker.block.resize(marker.block.size() / 2);
  marker.block.append(data);
  return readout::MarkerText(marker);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const bool built = !data.empty() && (data.front() & 1);
  if (!data.empty()) data.remove_prefix(1);

  testing::MemoryFileSystem disk;
  testing::FixedClock clock;
  const std::string file = kHeader + kBlocks;
  disk.files[kPath] = file;
  const std::string markerText = built ? BuiltMarker(disk, file, data) : std::string(data);
  disk.files[kPath + ".pending"] = markerText;

  const std::optional<std::string> notice = readout::RecoverInterruptedAppend(disk, clock, kPath);

  Check(disk.files.count(kPath) == 1);
  const std::string& now = disk.files[kPath];
  if (now != file) {
    // Cut back, and only as far as a marker of this very file allows.
    readout::AppendMarker marker;
    Check(readout::ParseMarker(markerText, marker) == readout::MarkerState::Complete);
    std::error_code error;
    disk::FileIdentity identity;
    disk.Open(kPath, disk::OpenMode::Read, error)->Identity(identity);
    Check(marker.file == identity);
    Check(now == file.substr(0, marker.before));
    const std::string cut = file.substr(marker.before);
    Check(cut.size() < marker.block.size() && marker.block.compare(0, cut.size(), cut) == 0);
  }
  // A marker is either done with or kept as evidence, and told.
  Check(disk.files.count(kPath + ".pending") == 0);
  const bool kept = disk.files.count(kPath + ".pending.1.kept") == 1;
  Check(kept == notice.has_value());
  if (kept) {
    Check(disk.files[kPath + ".pending.1.kept"] == markerText);
    Check(now == file);
    Check(notice->find(kPath + " was left as it is") == 0);
  }

  const std::string recovered = now;
  const std::optional<std::string> second =
      readout::AppendBlock(disk, clock, kPath, kHeader, kNext);
  Check(!second.has_value());
  Check(disk.files[kPath] == (recovered.empty() ? kHeader : recovered) + kNext);
  Check(disk.files.count(kPath + ".pending") == 0);
  return 0;
}
