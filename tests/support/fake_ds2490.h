#pragma once

// A stand-in for a DS2490 USB 1-Wire bridge (the DS9490R adapter) at the USB
// request level, with the simulated 1-Wire bus and a fob behind it. It is
// reached the way the program reaches a real adapter: libusb enumerates it in
// sysfs and opens /dev/bus/usb/BBB/DDD, and every usbdevfs request that libusb
// makes (claiming the interface, submitting and reaping URBs, asking for and
// detaching the kernel driver) is answered here. umockdev provides the fake
// sysfs and device node; the process must run with libumockdev-preload
// (PreloadUmockdev does that).
//
// It follows the DS2490 data sheet, not the backend: the vendor control
// requests (control, communication and mode commands in the setup packet),
// the state registers and result registers on the EP1 interrupt pipe, the
// EP2 and EP3 bulk FIFOs, the 1-Wire time slots of regular speed, and a STALL
// for every vendor request the data sheet does not define. It runs 1-WIRE
// RESET, BIT I/O, BYTE I/O, BLOCK I/O, MATCH ACCESS, READ STRAIGHT and SEARCH
// ACCESS; a command waits in the FIFO for EP2 data that has not come yet.
// The other defined communication commands are taken and counted, not run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ibutton/fob_file.h"

namespace vintok::testing {
using ibutton::FobImage;

// Runs the test program again with libumockdev-preload in LD_PRELOAD (behind
// the sanitizer runtime, which must come first) unless it is loaded already.
// Call first thing in main(); returns only when the preload is in place.
void PreloadUmockdev(char** argv);

class FakeDs2490 {
 public:
  // What happens to a coming USB transfer.
  enum class Fault {
    Unplug,       // the adapter is pulled out: this and every later request fails
    Stall,        // the endpoint answers with a STALL handshake
    NeverIdle,    // the 1-Wire side hangs: the IDLE flag never comes back
    Silent,       // the transfer is never answered (the device NAKs for ever)
    ShortStatus,  // an EP1 status packet shorter than the 16 state registers
    ExtraData,    // EP3 hands out a byte no command put there
  };

  struct Options {
    std::optional<FobImage> fob;
    // Time every USB transfer takes to come back (a frame, or a bridge's
    // turnaround), and whether the 1-Wire slots take their real time.
    std::chrono::microseconds turnaround{0};
    bool realTime = false;
    // The kernel's ds2490 driver holds the interface when the device appears.
    bool kernelDriverBound = true;
    // The kernel refuses to let the driver go (EPERM).
    bool detachRefused = false;
    // More adapters plugged in beside this one, at the next addresses: they
    // enumerate and open as adapters of their own, and whichever is opened
    // answers as this one.
    int twins = 0;
  };

  struct Report {
    bool kernelDriverBound = false;
    bool interfaceClaimed = false;
    int detaches = 0;
    int reattaches = 0;
    int controlRequests = 0;       // vendor requests on EP0
    int bulkOut = 0;               // transfers to EP2
    int bulkIn = 0;                // transfers from EP3
    int statusReads = 0;           // transfers from EP1
    int stalls = 0;                // requests this stand-in does not know, and stall faults
    int transfersSinceFault = -1;  // submitted after the latest fault struck; -1: none yet
    int lineResets = 0;
    std::vector<uint8_t> lineBytes;  // bytes written on the 1-Wire line
    std::vector<uint8_t> lineBits;   // single time slots (BIT I/O)
    int unmodelledCommands = 0;      // defined commands taken but not run
    double lineSeconds = 0;          // time on the 1-Wire line
  };

  explicit FakeDs2490(Options options);
  ~FakeDs2490();
  FakeDs2490(const FakeDs2490&) = delete;
  FakeDs2490& operator=(const FakeDs2490&) = delete;

  // "usb:BUS-ADDRESS" of the device as it is plugged in now.
  std::string Setting() const;
  int Bus() const { return 1; }
  int Address() const;

  // The fault hits the transfer after `transfersToSkip` more transfers.
  void QueueFault(Fault fault, int transfersToSkip = 0);
  // The adapter is pulled out now, and plugged back in (under a new address,
  // with the kernel driver bound again, as after power-on).
  void Unplug();
  void Replug();
  // Another program has claimed the interface.
  void ClaimElsewhere(bool claimed);
  // A fob laid on an empty reader is announced by the device-detect byte
  // 0xA5 among the result registers.
  void SetFob(std::optional<FobImage> fob);
  // While shorted, a reset reports SH and the line reads all zeros.
  void ShortLine(bool shorted);

  Report Snapshot();

 private:
  class Device;
  std::unique_ptr<Device> device_;
};

}  // namespace vintok::testing
