#include "ibutton/punch_reader.h"

#include <algorithm>

#include "edition/edition_rules.h"

namespace vintok::ibutton {
namespace {

using fob::kReadByte;
using fob::kReadMemory;
using fob::kReadRom;
using fob::kSkipRom;
constexpr int kSlots = fob::kSlotCount;

// The fob is given a fixed gap after every command, address and data byte
// before the master drives the line again; a settling gap ends the read.
constexpr std::chrono::milliseconds kBytePause{2};

}  // namespace

bool RegistrationNumber::NobodyAnswered() const {
  return std::all_of(bytesRead.begin(), bytesRead.end(), [](uint8_t b) { return b == 0xFF; });
}

PunchMemoryReader::PunchMemoryReader(OneWirePort& port, clock::Clock& clock, Edition edition,
                                     PortAddress address)
    : port_(port), clock_(clock), edition_(edition), address_(address) {}

int16_t PunchMemoryReader::Send(uint8_t byte) {
  const int16_t result = port_.TouchByte(session_, byte);
  // A line byte is 0..255; anything else is the driver saying the exchange
  // did not happen (a reader unplugged, a bus master gone).
  if (result < 0 || result > 0xFF) exchangeFailed_ = true;
  return result;
}

void PunchMemoryReader::ResetForTimeRead(uint8_t slot) {
  exchangeFailed_ = false;
  port_.Reset(session_);
  // The single fob on the reader is addressed without its registration number.
  Send(kSkipRom);
  clock_.Pause(kBytePause);
  Send(kReadMemory);
  clock_.Pause(kBytePause);
  Send(static_cast<uint8_t>(slot * fob::kBytesPerSlot));  // address low byte
  clock_.Pause(kBytePause);
  Send(0x00);  // address high byte: the slots lie in the first 256 bytes
  clock_.Pause(kBytePause);
}

int32_t PunchMemoryReader::ReadTime() { return ReadSlotValue().value; }

PunchMemoryReader::SlotValue PunchMemoryReader::ReadSlotValue() {
  // The results are taken as they come, also a failing exchange's negative
  // one; the register arithmetic wraps at 32 bits, so it is done unsigned.
  // A failed command or address byte spoils every value of the memory read;
  // a failed data byte only the value it belongs to.
  // The four bytes follow each other without a pause, so they go as one
  // block: one exchange on adapters that can, four TouchByte calls elsewhere.
  const bool commandFailed = exchangeFailed_;
  constexpr uint8_t kReads[fob::kBytesPerSlot] = {kReadByte, kReadByte, kReadByte, kReadByte};
  int16_t seen[fob::kBytesPerSlot];
  port_.TouchBlock(session_, kReads, seen, fob::kBytesPerSlot);
  uint32_t value = 0;
  for (int16_t result : seen) {
    if (result < 0 || result > 0xFF) exchangeFailed_ = true;
    value = value * 256u + static_cast<uint32_t>(static_cast<int32_t>(result));
  }
  clock_.Pause(kBytePause);
  const bool failed = exchangeFailed_;
  exchangeFailed_ = commandFailed;
  return {static_cast<int32_t>(value), failed};
}

RegistrationNumber PunchMemoryReader::ReadRegistrationNumber() {
  RegistrationNumber rom;
  exchangeFailed_ = false;
  port_.Reset(session_);
  Send(kReadRom);
  clock_.Pause(kBytePause);
  for (uint8_t& b : rom.bytesRead) {
    b = static_cast<uint8_t>(Send(kReadByte) & 0xFF);
    clock_.Pause(kBytePause);
  }
  romFailed_ = exchangeFailed_;
  return rom;
}

bool PunchMemoryReader::ReadReconciled(PunchTable& table) {
  std::array<bool, kSlots> punchFailed{};
  std::array<bool, kSlots> verifyFailed{};
  ResetForTimeRead(0);
  for (int i = 0; i < kSlots; ++i) {
    const SlotValue read = ReadSlotValue();
    table.punch[i] = read.value;
    punchFailed[i] = read.exchangeFailed;
  }
  ResetForTimeRead(0);
  for (int i = 0; i < kSlots; ++i) {
    const SlotValue read = ReadSlotValue();
    table.verify[i] = read.value;
    verifyFailed[i] = read.exchangeFailed;
  }
  clock_.Pause(kBytePause);

  // A slot the two passes disagree on is read once more; a third value that
  // matches either pass settles it. Every slot gets its chance, even after
  // one has failed, so the operator sees the whole table. A value that came
  // through a failed exchange counts as a disagreement: the driver's error
  // result can mimic a real byte (-1 next to 0xFF bytes reads as FFFFFFFF),
  // so it may never settle a slot.
  bool verified = true;
  for (int i = 0; i < kSlots; ++i) {
    if (table.verify[i] == table.punch[i] && !punchFailed[i] && !verifyFailed[i]) continue;
    ResetForTimeRead(static_cast<uint8_t>(i));
    const SlotValue again = ReadSlotValue();
    if (!again.exchangeFailed && again.value == table.punch[i] && !punchFailed[i]) continue;
    if (!again.exchangeFailed && again.value == table.verify[i] && !verifyFailed[i])
      table.punch[i] = again.value;
    else
      verified = false;
  }
  clock_.Pause(std::chrono::milliseconds(RulesOf(edition_).settlePauseMs));
  return verified;
}

bool PunchMemoryReader::ReadStrict(PunchTable& table) {
  ResetForTimeRead(0);
  bool verified = true;
  for (int i = 0; i < kSlots; ++i) {
    const SlotValue read = ReadSlotValue();
    table.punch[i] = read.value;
    if (read.exchangeFailed) verified = false;
  }
  ResetForTimeRead(0);
  for (int i = 0; i < kSlots; ++i) {
    const SlotValue check = ReadSlotValue();
    if (check.exchangeFailed || check.value != table.punch[i]) verified = false;
  }
  clock_.Pause(std::chrono::milliseconds(RulesOf(edition_).settlePauseMs));
  return verified;
}

FobRead PunchMemoryReader::Read() {
  FobRead read;
  session_ = port_.OpenSession(address_);
  if (session_ <= 0) {
    read.outcome = ReadOutcome::NoSession;
    return read;
  }
  if (!setupDone_) {
    const int16_t setup = port_.PreparePort(session_);
    setupDone_ = setup == 1 || setup == 2;
  }
  if (!setupDone_) {
    read.outcome = ReadOutcome::PortNotReady;
    return read;
  }
  port_.ReadRom(session_);

  read.rom = ReadRegistrationNumber();
  const EditionRules& rules = RulesOf(edition_);
  const bool verified =
      rules.reconcilesDisagreeingSlots ? ReadReconciled(read.table) : ReadStrict(read.table);

  // A registration number read through a failed exchange is not the fob's.
  if (!read.rom->NobodyAnswered() && !romFailed_ && verified) {
    read.outcome = ReadOutcome::Verified;
  } else {
    read.outcome = ReadOutcome::Failed;
    port_.EndSession(session_);
  }
  return read;
}

}  // namespace vintok::ibutton
