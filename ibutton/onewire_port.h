#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vintok::ibutton {

// A 1-Wire port as a backend reports it: a number and a type, which a session
// is opened on. What they mean is the backend's own (a w1 master's id, a
// serial adapter's fixed pair); the reader only hands them back.
struct PortAddress {
  int16_t number = 0;
  int16_t type = 0;
  bool operator==(const PortAddress&) const = default;
};

// The operations the reader needs from a 1-Wire bus master, one for each step
// of a read. Every backend (the vendor library on Windows, the kernel's w1
// netlink interface and serial DS2480B adapters on Linux, the simulated port,
// the null port) implements exactly these; the reader never learns which
// backend it talks to.
//
// A session is named by a handle above 0. Results are small integers whose
// meaning each operation states; "negative" always means the call failed and
// nothing happened on the line.
class OneWirePort {
 public:
  virtual ~OneWirePort() = default;

  // This machine's default port, or nullopt when there is none (the program
  // then says "Please set port first").
  virtual std::optional<PortAddress> DefaultPort() = 0;

  // A short text naming the backend and its version. Asked once at start-up;
  // the program does not show it.
  virtual std::string Version() = 0;

  // Opens a session on `port`. Returns its handle, above 0; 0 or below when no
  // session was granted. A new session may be opened while an earlier one was
  // never ended; only the latest one is served.
  virtual int32_t OpenSession(PortAddress port) = 0;

  // Makes the session's port ready for 1-Wire traffic. Returns 1 or 2 when it
  // is ready; any other value (0, negative, above 2) means not ready. The
  // reader asks until it once succeeded and never again.
  virtual int16_t PreparePort(int32_t session) = 0;

  // Lets the backend read the registration number into its own state (the
  // vendor library keeps it for its later calls). Returns 1 when it was read,
  // 0 when no device answered, negative on failure. The reader ignores the
  // result and reads the number itself with Read ROM.
  virtual int16_t ReadRom(int32_t session) = 0;

  // 1-Wire reset: the next byte starts a new command. Returns 1 when a device
  // answered with a presence pulse (or the master cannot tell), 0 when none
  // did, negative on failure. The reader ignores the result.
  virtual int16_t Reset(int32_t session) = 0;

  // Sends one byte and returns the byte seen on the line (0..255); with 0xFF
  // sent, that is the byte the device drives. Negative, or above 255, when the
  // exchange failed.
  virtual int16_t TouchByte(int32_t session, uint8_t byte) = 0;

  // Sends `count` bytes one after the other on the line and puts into
  // seen[i] what TouchByte would have returned for sent[i]: the byte seen on
  // the line, or negative (or above 255) when that exchange failed. The bytes
  // and their meaning are exactly those of `count` TouchByte calls; a backend
  // whose hardware moves several bytes in one exchange (a USB adapter's block
  // I/O) overrides this to save round trips. The default is TouchByte byte
  // by byte, so a backend without a faster way, the vendor library's binding
  // above all, sees the same calls as before.
  virtual void TouchBlock(int32_t session, const uint8_t* sent, int16_t* seen, size_t count) {
    for (size_t i = 0; i < count; ++i) seen[i] = TouchByte(session, sent[i]);
  }

  // Ends the session. Returns 1 when it was the live session, 0 or negative
  // for any other handle; the reader ignores the result.
  virtual int16_t EndSession(int32_t session) = 0;
};

}  // namespace vintok::ibutton
