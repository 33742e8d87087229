#include "readout/append_marker.h"

namespace vintok::readout {
namespace {

constexpr std::string_view kTitle = "vintok unfinished append\n";

// Reads the marker from the front; every step says whether the text ran out
// (Torn), went on as a marker does (Complete) or did not (Foreign).
class MarkerReader {
 public:
  explicit MarkerReader(std::string_view text) : rest_(text) {}

  MarkerState Literal(std::string_view literal) {
    if (rest_.size() < literal.size())
      return literal.substr(0, rest_.size()) == rest_ ? MarkerState::Torn : MarkerState::Foreign;
    if (rest_.substr(0, literal.size()) != literal) return MarkerState::Foreign;
    rest_.remove_prefix(literal.size());
    return MarkerState::Complete;
  }

  // A decimal number of up to 20 digits that fits 64 bits, then `end`.
  MarkerState Number(uint64_t& value, char end) {
    size_t digits = 0;
    value = 0;
    while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(rest_[digits] - '0');
      if (value > (UINT64_MAX - digit) / 10) return MarkerState::Foreign;
      value = value * 10 + digit;
      ++digits;
    }
    if (digits == rest_.size()) return MarkerState::Torn;
    if (digits == 0 || rest_[digits] != end) return MarkerState::Foreign;
    rest_.remove_prefix(digits + 1);
    return MarkerState::Complete;
  }

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace

std::string MarkerText(const AppendMarker& marker) {
  std::string text(kTitle);
  text +=
      "file " + std::to_string(marker.file.volume) + " " + std::to_string(marker.file.index) + "\n";
  text += "before " + std::to_string(marker.before) + "\n";
  text += "block " + std::to_string(marker.block.size()) + "\n";
  text += marker.block;
  return text;
}

MarkerState ParseMarker(std::string_view text, AppendMarker& marker) {
  MarkerReader reader(text);
  uint64_t length = 0;
  MarkerState state = reader.Literal(kTitle);
  if (state == MarkerState::Complete) state = reader.Literal("file ");
  if (state == MarkerState::Complete) state = reader.Number(marker.file.volume, ' ');
  if (state == MarkerState::Complete) state = reader.Number(marker.file.index, '\n');
  if (state == MarkerState::Complete) state = reader.Literal("before ");
  if (state == MarkerState::Complete) state = reader.Number(marker.before, '\n');
  if (state == MarkerState::Complete) state = reader.Literal("block ");
  if (state == MarkerState::Complete) state = reader.Number(length, '\n');
  if (state != MarkerState::Complete) return state;
  const std::string_view block = reader.Rest();
  if (block.size() < length) return MarkerState::Torn;
  if (block.size() > length) return MarkerState::Foreign;
  marker.block.assign(block);
  return MarkerState::Complete;
}

}  // namespace vintok::readout
