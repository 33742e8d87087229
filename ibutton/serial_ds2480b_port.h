#pragma once

// Serial 1-Wire adapters built on the DS2480B line driver (the DS9097U family
// on RS-232, and USB-serial adapters with the chip) on a tty, in user space:
// an ordinary user in the `dialout` group reads fobs without root. POSIX
// terminals only; this file is not part of Windows builds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "ibutton/onewire_port.h"
#include "ibutton/problem_note.h"

namespace vintok::ibutton {

struct SerialPortOptions {
  // Longest wait for one answer of the chip. At 9600 bit/s an exchange takes
  // about 3 ms; the rest is room for USB-serial bridges that hold received
  // bytes back (up to 16 ms) and for a loaded machine.
  std::chrono::milliseconds exchangeTimeout{250};

  // Wait around each change of the port's rate and after the chip's master
  // reset. The chip needs a character time or two; a USB-serial bridge may
  // still hold bytes when tcdrain returns. Spent when the chip is reset (at
  // the first read and after a lost answer), not at every read.
  std::chrono::milliseconds settle{10};

  // The bit rate a session moves the chip and the port to after the
  // calibration at 9600 bit/s: 9600, 19200, 57600 or 115200. When the port or
  // the adapter does not carry it, the backend stays at 9600 for the life of
  // this driver.
  int fastRate = 115200;

  // Receives each problem's text once, when it first occurs (the port busy,
  // an adapter that does not answer, ...). Empty: a line on stderr.
  std::function<void(const std::string&)> report;
};

// The tty path of a "serial:PATH" setting (PATH not empty); nullopt for any
// other setting.
std::optional<std::string> ParseSerialSetting(std::string_view setting);

// The port DefaultPort reports for a serial adapter.
inline constexpr PortAddress kSerialPort{1, 5};

// A OneWirePort on a DS2480B behind a tty:
//   DefaultPort   kSerialPort when PATH is a character device, else nullopt
//   OpenSession   a handle above 0 for kSerialPort, 0 for any other port.
//                 Opens the tty when it is not open (exclusively: a second
//                 program gets "port busy"). A chip the previous session left
//                 in step confirms its rate; any other is reset (master reset,
//                 calibration at 9600 bit/s, timing for long lines) and moved
//                 to the fast rate. When this fails the session is granted but
//                 unusable, so the read fails with a message instead of
//                 waiting. Only the latest session is live.
//   PreparePort   1 when the session's chip answered, 0 otherwise
//   Reset         1 presence pulse, 0 no presence, negative when the line is
//                 shorted or the exchange failed
//   TouchByte     the byte on the line, negative on failure (and after a
//                 reset that found the line shorted)
//   TouchBlock    as TouchByte for each byte, with as many bytes in flight
//                 as the chip takes: a whole block pays a bridge's
//                 turnaround once at 9600 bit/s, about once for every two
//                 bytes at the fast rates
//   EndSession    ends the session; the tty stays open and locked
// Once an exchange of a session is lost, garbled or answered twice, every
// later call of that session fails at once without touching the port: an
// adapter pulled out mid-read costs one timeout, not one per byte. The next
// session resets the chip (reopening the tty when it failed) before it
// trusts it again.
class SerialDs2480bPort : public OneWirePort {
 public:
  // The exchange timeout, the waits for the tty and the pauses for the
  // adapter run on `clock`, which must outlive the backend.
  SerialDs2480bPort(std::string path, clock::Clock& clock, SerialPortOptions options = {});
  ~SerialDs2480bPort() override;
  SerialDs2480bPort(const SerialDs2480bPort&) = delete;
  SerialDs2480bPort& operator=(const SerialDs2480bPort&) = delete;

  std::optional<PortAddress> DefaultPort() override;
  std::string Version() override;
  int32_t OpenSession(PortAddress port) override;
  int16_t PreparePort(int32_t session) override;
  int16_t ReadRom(int32_t session) override;
  int16_t Reset(int32_t session) override;
  int16_t TouchByte(int32_t session, uint8_t byte) override;
  void TouchBlock(int32_t session, const uint8_t* sent, int16_t* seen, size_t count) override;
  int16_t EndSession(int32_t session) override;

  // For the tests; the program hears of problems through
  // SerialPortOptions::report. The tty's path; the bit rate of the live
  // session's chip and port, 0 without a usable one; the latest problem in
  // words, empty after a session that started cleanly.
  const std::string& Path() const { return path_; }
  int SessionRate() const;
  const std::string& Problem() const { return problem_.Text(); }

 private:
  class Line;
  class Chip;

  enum class Start { Ready, NoAnswer, RateRefused };

  bool SessionUsable(int32_t session) const;
  bool StartChip();
  Start Resynchronise();
  void SetProblem(std::string text);
  std::string SlowRateNote() const;

  std::string path_;
  SerialPortOptions options_;
  clock::Clock& clock_;
  std::unique_ptr<Line> line_;  // the open tty; kept between sessions
  std::unique_ptr<Chip> chip_;  // the chip's state as the conversation left it
  int32_t handle_ = 0;
  int32_t lastHandle_ = 0;
  bool fastRateRefused_ = false;
  ProblemNote problem_;
};

// The backend for a "serial:PATH" setting; nullptr for any other setting.
std::unique_ptr<OneWirePort> CreateSerialPort(std::string_view setting, clock::Clock& clock,
                                              SerialPortOptions options = {});

}  // namespace vintok::ibutton
