#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/fob_memory.h"
#include "clock/clock.h"
#include "edition/edition.h"
#include "ibutton/onewire_port.h"

namespace vintok::ibutton {

// The fob's registration number.
struct RegistrationNumber {
  std::array<uint8_t, fob::kRegistrationBytes> bytesRead{};  // in the order the fob sent them

  // Eight 0xFF bytes: nothing answered on the reader, the line stayed high.
  bool NobodyAnswered() const;
};

// One value for each slot of the fob.
using SlotValues = std::array<int32_t, fob::kSlotCount>;

// The slots of one read, as the fob holds them (the boxes' clock): punch
// (first pass, after reconciliation) and verification values (second pass;
// the earlier edition keeps none, they stay 0).
struct PunchTable {
  SlotValues punch{};
  SlotValues verify{};
};

enum class ReadOutcome {
  NoSession,     // no session granted
  PortNotReady,  // PreparePort did not report a ready port; the session stays open
  Failed,        // the read could not be verified; the session was ended
  Verified,      // the punches can be evaluated; the session stays open
};

struct FobRead {
  ReadOutcome outcome = ReadOutcome::NoSession;
  std::optional<RegistrationNumber> rom;  // set once the registration number was read
  PunchTable table;                       // valid when outcome is Failed or Verified
};

// The fob side of a read: the port session, the registration number and the
// two verified passes over the punch memory, up to the decision whether the
// read is good. Knows nothing of the operator's entries or texts.
class PunchMemoryReader {
 public:
  // Reads through `port` on `address` (its DefaultPort), pausing on `clock`;
  // both must outlive the reader.
  PunchMemoryReader(OneWirePort& port, clock::Clock& clock, Edition edition, PortAddress address);

  FobRead Read();

  // True once PreparePort has reported a ready port; it is then never called
  // again. For the tests: the program sees only the reads' outcomes.
  bool SetupDone() const { return setupDone_; }

  // For the tests: the handle the latest OpenSession returned, 0 before any.
  int32_t Session() const { return session_; }

  // For the tests, which check how the bytes of a value are put together: the
  // next four bytes of a running Read Memory command, most significant first,
  // the results of failing exchanges taken as they come, as a signed 32-bit
  // value. The program reads slots only through Read().
  int32_t ReadTime();

 private:
  // Starts a Read Memory command at the first byte of `slot` (0..31).
  void ResetForTimeRead(uint8_t slot);
  struct SlotValue {
    int32_t value;
    bool exchangeFailed;  // an exchange of this memory read reported a failure
  };
  SlotValue ReadSlotValue();
  RegistrationNumber ReadRegistrationNumber();
  int16_t Send(uint8_t byte);
  // Two passes; slots they disagree on are read a third time and may settle.
  bool ReadReconciled(PunchTable& table);
  // Two passes that must agree on every slot; no verification values are kept.
  bool ReadStrict(PunchTable& table);

  OneWirePort& port_;
  clock::Clock& clock_;  // the pauses the fob needs between bytes
  Edition edition_;
  PortAddress address_;
  int32_t session_ = 0;
  bool setupDone_ = false;
  bool exchangeFailed_ = false;  // since the last reset
  bool romFailed_ = false;
};

}  // namespace vintok::ibutton
