#pragma once

// USB 1-Wire adapters built on the DS2490 bridge (the DS9490R) in user space
// through libusb: an ordinary user reads fobs without root, given the udev
// rule packaging/60-vintok-ds2490.rules (group plugdev). The kernel's ds2490 driver, where it holds
// the adapter, is detached while the program has it and given back when it
// lets go. Linux only; this file is not part of other builds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "ibutton/onewire_port.h"
#include "ibutton/problem_note.h"

namespace vintok::ibutton {

struct UsbPortOptions {
  // Longest wait for any one USB transfer. A DS2490 answers a transfer within
  // a frame or two; the rest is room for a loaded machine.
  std::chrono::milliseconds transferTimeout{250};
  // Longest wait for the adapter to finish a 1-Wire reset (its IDLE flag).
  std::chrono::milliseconds idleTimeout{250};
  // Receives each problem's text once, when it first occurs (busy, no
  // permission, gone). Empty: a line on stderr.
  std::function<void(const std::string&)> report;
};

// Which adapter a "usb:" setting names: any (the first DS2490 found) or the
// one at BUS-ADDRESS, as lsusb shows them.
struct UsbAdapterAddress {
  int bus = 0;      // 0: any
  int address = 0;  // 0: any
};
std::optional<UsbAdapterAddress> ParseUsbSetting(std::string_view setting);

// The DS2490 adapters plugged in, by bus and address.
std::vector<UsbAdapterAddress> ListUsbAdapters();

// The port a USB adapter reports as the default.
inline constexpr PortAddress kUsbPort{1, 6};

// A OneWirePort on a DS2490:
//   DefaultPort   kUsbPort when a matching adapter is plugged in, else nullopt
//   (When "usb:" matches several adapters, the one opened is named through
//   UsbPortOptions::report when it is opened.)
//   OpenSession   a handle above 0 for kUsbPort, 0 for any other port. Opens
//                 and claims the adapter when it is not open (detaching the
//                 kernel's driver); an adapter the previous session left in
//                 step is reused, any other is reset first. When this fails
//                 the session is granted but unusable, so the read fails with
//                 a message instead of waiting. Only the latest session is
//                 live.
//   PreparePort   1 when the session's adapter answered, 0 otherwise
//   Reset         1 presence pulse, 0 no presence, negative when the line is
//                 shorted or the exchange failed
//   TouchByte     the byte on the line, negative on failure (and after a
//                 reset that found the line shorted, until the next reset)
//   EndSession    ends the session; the adapter stays claimed
// Once a transfer of a session fails, times out or brings a garbled answer,
// every later call of that session fails at once: an adapter pulled out
// mid-read costs one time-out, not one per byte. The next session resets the
// adapter (opening it afresh when it was gone) before it trusts it again.
class UsbDs2490Port : public OneWirePort {
 public:
  // The idle wait runs on `clock`, which must outlive the backend.
  UsbDs2490Port(UsbAdapterAddress address, clock::Clock& clock, UsbPortOptions options = {});
  ~UsbDs2490Port() override;
  UsbDs2490Port(const UsbDs2490Port&) = delete;
  UsbDs2490Port& operator=(const UsbDs2490Port&) = delete;

  std::optional<PortAddress> DefaultPort() override;
  std::string Version() override;
  int32_t OpenSession(PortAddress port) override;
  int16_t PreparePort(int32_t session) override;
  int16_t ReadRom(int32_t session) override;
  int16_t Reset(int32_t session) override;
  int16_t TouchByte(int32_t session, uint8_t byte) override;
  int16_t EndSession(int32_t session) override;

  // The block in one command of the adapter: reads alone (0xFF bytes) as a
  // READ STRAIGHT, other bytes through EP2 and a BLOCK I/O; what the line
  // showed comes back from EP3. A block of reads costs two transfers, where
  // a byte at a time costs two per byte. When the exchange fails every
  // byte's result is negative (and the session is lost).
  void TouchBlock(int32_t session, const uint8_t* sent, int16_t* seen, size_t count) override;

  // For the tests; the program hears of problems through
  // UsbPortOptions::report. The latest problem in words, empty after a
  // session that started cleanly.
  const std::string& Problem() const { return problem_.Text(); }

 private:
  class Library;
  class Adapter;

  bool SessionUsable(int32_t session) const;
  bool StartAdapter();
  // Names the loss when the adapter's conversation was just lost.
  void NoteLoss();
  void SetProblem(std::string text);

  UsbAdapterAddress address_;
  clock::Clock& clock_;
  UsbPortOptions options_;
  std::unique_ptr<Library> library_;  // made once; outlives the adapter opened through it
  std::unique_ptr<Adapter> adapter_;
  int32_t handle_ = 0;
  int32_t lastHandle_ = 0;
  std::string name_;  // BUS-ADDRESS of the adapter last opened
  ProblemNote problem_;
};

// The backend for a "usb:" or "usb:BUS-ADDRESS" setting; nullptr for a
// setting of another scheme. Any other "usb:..." gets a port without a
// default port, and the form it should have goes to options.report (or
// standard error).
std::unique_ptr<OneWirePort> CreateUsbPort(std::string_view setting, clock::Clock& clock,
                                           UsbPortOptions options = {});

}  // namespace vintok::ibutton
