// Any bytes as a simulated fob file: the parser either gives a fob or names
// the faulty line; a parsed fob is read whole through the simulated bus and
// the punch memory reader in both editions and, when verified, evaluated,
// reported and exported.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/event_config.h"
#include "fixed_clock.h"
#include "fuzz_check.h"
#include "ibutton/fob_file.h"
#include "ibutton/punch_reader.h"
#include "ibutton/simulated_bus.h"
#include "readout/evaluation.h"
#include "readout/export_file.h"
#include "readout/report.h"
#include "worked_event.h"

namespace {

using namespace vintok;

// One port whose reader holds the parsed fob; every session sees a fresh
// bus, as a fob put back on the reader would.
class MemoryPort final : public ibutton::OneWirePort {
 public:
  static constexpr ibutton::PortAddress kPort{1, 0};

  explicit MemoryPort(const ibutton::FobImage& fob) : fob_(fob) {}
  std::optional<ibutton::PortAddress> DefaultPort() override { return kPort; }
  std::string Version() override { return {}; }
  int32_t OpenSession(ibutton::PortAddress) override {
    bus_.emplace(fob_);
    return ++handle_;
  }
  int16_t PreparePort(int32_t handle) override { return handle == handle_ ? 1 : -1; }
  int16_t ReadRom(int32_t) override { return 1; }
  int16_t Reset(int32_t handle) override {
    if (handle != handle_ || !bus_) return -1;
    return bus_->Reset() ? 1 : 0;
  }
  int16_t TouchByte(int32_t handle, uint8_t byte) override {
    if (handle != handle_ || !bus_) return -1;
    return bus_->TouchByte(byte);
  }
  int16_t EndSession(int32_t handle) override {
    if (handle != handle_) return -1;
    bus_.reset();
    return 1;
  }

 private:
  ibutton::FobImage fob_;
  std::optional<ibutton::SimulatedBus> bus_;
  int32_t handle_ = 0;
};

// The worked example's event at UTC+2 with a fox in every slot between the
// start and the finish.
config::EventConfig Event() {
  config::EventConfig c = testing::WorkedConfig();
  c.UtcOffset = 2;
  for (int slot = 1; slot <= 30; ++slot) c.FoxNumbers[static_cast<size_t>(slot)] = slot;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ibutton::FobParseResult parsed =
      ibutton::ParseFobText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.fob) {
    Check(parsed.faultLine >= 1 && !parsed.fault.empty());
    return 0;
  }
  const ibutton::FobImage& fob = *parsed.fob;
  bool steady = true;  // every slot shows one value to every read
  for (const auto& values : fob.slotValues) steady = steady && values.size() <= 1;
  bool romAllOnes = true;
  for (uint8_t b : fob.rom) romAllOnes = romAllOnes && b == 0xFF;

  const config::EventConfig event = Event();
  for (Edition edition : {Edition::Current, Edition::Earlier}) {
    MemoryPort port(fob);
    vintok::testing::FixedClock clock;
    ibutton::PunchMemoryReader reader(port, clock, edition, MemoryPort::kPort);
    const ibutton::FobRead read = reader.Read();
    Check(read.outcome == ibutton::ReadOutcome::Verified ||
          read.outcome == ibutton::ReadOutcome::Failed);
    Check(read.rom.has_value() && read.rom->bytesRead == fob.rom);
    if (steady) {
      Check((read.outcome == ibutton::ReadOutcome::Verified) == !romAllOnes);
      for (size_t slot = 0; slot < fob.slotValues.size(); ++slot) {
        const uint32_t raw = fob.slotValues[slot].empty() ? 0xFFFFFFFFu : fob.slotValues[slot][0];
        Check(read.table.punch[slot] == static_cast<int32_t>(raw));
      }
    }
    if (read.outcome != ibutton::ReadOutcome::Verified) continue;

    const readout::Evaluation evaluation =
        readout::EvaluatePunches(read.table.punch, event, {}, edition);
    const auto lines = readout::ReportLines("12", evaluation, event, edition);
    const std::string log = readout::RunLogBlock(readout::ReportText(lines));
    Check(log.size() >= 4 && log.compare(log.size() - 4, 4, "\r\n\r\n") == 0);
    if (evaluation.ErrorLines.empty()) {
      const std::string block = readout::KorBlock("12", "12", evaluation, event, edition);
      Check(block.rfind("# -- Start No.12 Fob No:12 --\r\n", 0) == 0);
    }
  }
  return 0;
}
