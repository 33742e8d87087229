#pragma once

// A stand-in for a DS2480B serial 1-Wire adapter on a pseudo-terminal, with
// the simulated 1-Wire bus and a fob behind it. The backend opens the
// terminal's slave side as it would open /dev/ttyUSB0; the stand-in plays the
// chip on the master side, on its own thread.
//
// It follows the chip's data sheet, not the backend: the state machine of
// Figure 2 (calibration by the first reset command at 9600 bit/s, Command,
// Data and Check modes, 0xE3 doubling), the reset answer, the configuration
// commands of Tables 4 to 6 and the rate change. The host's bit rate is read
// from the terminal's settings when a byte arrives: bytes at a rate the chip
// is not at are lost, and a NUL sent at a lower rate than the chip's is start
// polarity in the stop bit's place: a master reset. When the host closes the
// port the chip loses its supply (a DS9097U lives on DTR and RTS) and comes
// back as after power-on.
//
// Timing ("Software Driver Examples"): the chip holds one received byte
// while it turns the previous one into 1-Wire activity; a byte that arrives
// while that buffer is still full is lost. Every byte takes its character
// time on the serial line, each way, and every command its time on the
// 1-Wire line; an answer leaves when the line activity is over. So how many
// bytes a host may keep in flight depends on the rate: at 9600 bit/s a
// character outlasts a 1-Wire byte, at 115200 bit/s only two data bytes fit.
// A USB-serial bridge in front adds latency, not a cost per byte: what the
// host writes reaches the chip a turnaround later, writes overlapping.
//
// With `realTime` the chip runs on the machine's steady clock: bytes arrive,
// are carried out and are answered at the times above. Without it the chip
// runs on a clock of its own: the times within one write of the host count
// (a write that overruns the buffer loses bytes), but each write finds the
// chip done with the ones before, as after a host that waited.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixed_clock.h"
#include "ibutton/fob_file.h"
#include "ibutton/simulated_bus.h"

namespace vintok::testing {
using ibutton::FobImage;
using ibutton::SimulatedBus;

class FakeDs2480b {
 public:
  // What the chip does to one of its coming answers.
  enum class Fault {
    Drop,       // the answer never reaches the host
    Duplicate,  // the answer arrives twice
    Corrupt,    // bit 4 of the answer is flipped on the way
  };

  struct Options {
    std::optional<FobImage> fob;
    // Take as long as the real chip: ten bit times for every character each
    // way and the 1-Wire time slots and reset for the bus.
    bool realTime = false;
    // The bridge in front of the chip cannot carry rates above 9600 bit/s:
    // bytes at those rates are lost both ways.
    bool onlySlowRates = false;
    // A USB-serial bridge's turnaround: what the host writes reaches the chip
    // this much later (a USB frame and the bridge's latency timer). Latency
    // only: a second write does not wait for the first one's, so an exchange
    // pays it once whatever it carries.
    std::chrono::microseconds turnaround{0};
  };

  // The chip's state and what it has done, for the assertions.
  struct Report {
    int hostOpens = 0;               // times the host opened the port
    int masterResets = 0;            // and power cycles, since the stand-in started
    int calibrations = 0;            // first bytes taken as calibration
    int chipRate = 9600;             // bit/s
    int oneWireSpeed = 0;            // of the latest command: 0 standard, 1 flexible, 2 overdrive
    uint8_t parameters[8]{};         // configuration value codes by parameter code
    int lineResets = 0;              // 1-Wire resets carried out
    std::vector<uint8_t> lineBytes;  // data bytes sent on the 1-Wire line
    int unexpectedBytes = 0;   // commands the chip does not know or this stand-in does not play
    int lostBytes = 0;         // bytes the chip could not frame (rate mismatch)
    int overrunBytes = 0;      // bytes that came while the receive buffer was full
    double serialSeconds = 0;  // character time on the serial line, both ways
    double lineSeconds = 0;    // time on the 1-Wire line
    int hostWrites = 0;        // writes of the host that reached the chip, each one turnaround
  };

  explicit FakeDs2480b(Options options);
  ~FakeDs2480b();
  FakeDs2480b(const FakeDs2480b&) = delete;
  FakeDs2480b& operator=(const FakeDs2480b&) = delete;

  // The terminal the backend opens.
  const std::string& PortPath() const { return path_; }

  // A clock for the backend on this chip. It runs at the real rate, but only
  // while the backend waits and the chip has no byte to take: a machine too
  // busy to run the chip's thread stops it, so an answer or a rate change is
  // never late for that, while a silent, stalled or lost answer still costs
  // the backend its whole timeout. (Bytes on their way through the
  // pseudo-terminal cannot be seen, so the clock runs at the real rate
  // rather than jumping to the deadline.)
  class ChipClock final : public vintok::testing::FixedClock {
   public:
    explicit ChipClock(FakeDs2480b& chip) : chip_(chip) {}
    int Poll(pollfd& descriptor, clock::SteadyTime deadline) override;
    void Pause(std::chrono::milliseconds duration) override;

   private:
    // Waits up to `most` (until the descriptor is ready, when one is given)
    // and moves the clock by the time waited if the chip was idle before and
    // after; poll's result.
    int Look(pollfd* descriptor, clock::SteadyClock::duration most);

    FakeDs2480b& chip_;
  };
  ChipClock& Clock() { return clock_; }

  // The fault hits the answer after `answersToSkip` more answers.
  void QueueFault(Fault fault, int answersToSkip = 0);
  // While shorted, resets answer "shorted" and the line reads all zeros.
  void ShortLine(bool shorted);
  // A silent chip: it takes bytes and answers nothing.
  void Mute(bool muted);
  // The chip stops for `duration` before it handles the next byte.
  void Stall(std::chrono::milliseconds duration);
  // The adapter is pulled out: the terminal goes away for good.
  void Vanish();
  void SetFob(std::optional<FobImage> fob);

  Report Snapshot();

 private:
  enum class Mode { Command, Data, Check };

  // A byte on its way from the host, due at the chip's UART at `at`.
  struct Incoming {
    double at;
    uint8_t byte;
    int hostRate;  // the host port's rate when it was sent
  };
  // An answer on its way to the host, due at `at`.
  struct Outgoing {
    double at;
    uint8_t byte;
    bool twice;  // a Duplicate fault
  };

  void Run();
  // Reads what the host wrote and puts it on the way to the chip.
  void TakeHostWrite();
  // Carries out what is due by now; without real time, everything waiting.
  void RunDue();
  // The time of the next thing the chip does; infinity when none waits.
  double NextEvent() const;
  double Now() const;
  // True when the chip will answer nothing without a new byte: none waits in
  // the terminal or on its way and none is being handled, or it stalls.
  bool Idle();
  void PowerOn();
  void Arrive(const Incoming& incoming);
  // The chip takes `byte` from its buffer at `time`: returns how long the
  // 1-Wire line is busy with it.
  double Handle(uint8_t byte, double time);
  double Command(uint8_t byte, double time);
  void Configure(uint8_t byte, double time);
  double TouchLine(uint8_t byte, double time);
  void Answer(uint8_t byte, double ready);
  void Deliver(const Outgoing& answer);
  int HostRate();

  Options options_;
  std::string path_;
  int masterFd_ = -1;
  std::mutex mutex_;  // the chip's state, the queues and the report
  SimulatedBus bus_;
  Report report_;
  Mode mode_ = Mode::Command;
  bool calibrated_ = false;
  bool shorted_ = false;
  std::deque<std::optional<Fault>> faults_;  // by coming answer
  // Times in seconds: since the stand-in started on the steady clock with
  // `realTime`, else on the chip's own clock.
  clock::SteadyTime started_;
  double chipNow_ = 0;           // the chip's own clock
  std::deque<Incoming> toChip_;  // on the bridge and the TXD line
  double txdFree_ = 0;           // when the TXD line has carried the last byte
  std::optional<uint8_t> held_;  // the one-byte receive buffer
  double busyUntil_ = 0;         // the 1-Wire line's activity
  std::deque<Outgoing> toHost_;  // on the RXD line
  double rxdFree_ = 0;           // when the RXD line has carried the last answer
  std::atomic<bool> muted_{false};
  std::atomic<long long> stallMs_{0};
  std::atomic<bool> stalling_{false};
  std::atomic<bool> vanish_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  ChipClock clock_{*this};
};

}  // namespace vintok::testing
