#include "fake_ds2480b.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace vintok::testing {

namespace {

// The chip as its data sheet describes it, written down here on its own so
// that a misreading in the backend shows up as a disagreement.
//
// Figure 2: a byte with bit 7 set is a communication command, with bit 7
// clear a configuration command. 0xE1 selects Data Mode, 0xE3 Command Mode,
// 0xF1 ends a pulse. In Data Mode 0xE3 leads to Check Mode: a second 0xE3
// goes out on the 1-Wire line as data, any other byte is a command.
constexpr uint8_t kSwitchToData = 0xE1;
constexpr uint8_t kSwitchToCommand = 0xE3;
constexpr uint8_t kPulseTermination = 0xF1;

// Communication command 1 ff x ss x 1: ff the function (00 single bit,
// 01 search accelerator, 10 reset, 11 pulse), ss the 1-Wire speed.
int Function(uint8_t command) { return (command >> 5) & 0x03; }
int Speed(uint8_t command) { return (command >> 2) & 0x03; }
constexpr int kFunctionReset = 2;
constexpr int kSpeedFlexible = 1;

// Reset answer 11 v 011 rr: no programming voltage here; rr 00 shorted,
// 01 presence pulse, 11 no presence pulse.
constexpr uint8_t kResetAnswer = 0xCC;
constexpr uint8_t kShorted = 0x00;
constexpr uint8_t kPresence = 0x01;
constexpr uint8_t kNoPresence = 0x03;

// Configuration 0 ppp vvv 1; ppp 000 reads parameter vvv. Table 4 codes.
constexpr int kParameterPdsrc = 1;
constexpr int kParameterW1lt = 4;
constexpr int kParameterDso = 5;
constexpr int kParameterRbr = 7;
constexpr int kRbrRates[] = {9600, 19200, 57600, 115200};

// Figures 6a to 6c: reset low 512 us and high 584 us at standard and flexible
// speed; a write-1 or read slot is W1LT + DSO + 49 us, a write-0 slot 57 us
// plus the recovery W0RT, which shares its code with DSO. Standard speed: 60 us.
constexpr double kResetSeconds = (512 + 584) * 1e-6;
double Write1LowMicros(int code) { return 8 + code; }
double SampleOffsetMicros(int code) { return 3 + code; }

constexpr double kNever = std::numeric_limits<double>::infinity();

// 8 data bits, a start and a stop bit.
double CharacterSeconds(int rate) { return 10.0 / rate; }

int RateOf(speed_t speed) {
  switch (speed) {
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return 0;
  }
}

}  // namespace

FakeDs2480b::FakeDs2480b(Options options)
    : options_(std::move(options)), bus_(options_.fob), started_(clock::SteadyClock::now()) {
  masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (masterFd_ < 0 || ::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  path_ = ::ptsname(masterFd_);
  PowerOn();
  report_.masterResets = 0;
  thread_ = std::thread([this] { Run(); });
  // The host's rate is read when a byte arrives, so the chip must be quick
  // to look: ask for real-time scheduling where the system grants it.
  sched_param priority{};
  priority.sched_priority = 1;
  ::pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &priority);
}

FakeDs2480b::~FakeDs2480b() {
  stop_ = true;
  thread_.join();
  if (masterFd_ >= 0) ::close(masterFd_);
}

void FakeDs2480b::QueueFault(Fault fault, int answersToSkip) {
  std::lock_guard lock(mutex_);
  if (faults_.size() < static_cast<size_t>(answersToSkip) + 1)
    faults_.resize(static_cast<size_t>(answersToSkip) + 1);
  faults_[static_cast<size_t>(answersToSkip)] = fault;
}

void FakeDs2480b::ShortLine(bool shorted) {
  std::lock_guard lock(mutex_);
  shorted_ = shorted;
}

void FakeDs2480b::Mute(bool muted) { muted_ = muted; }

void FakeDs2480b::Stall(std::chrono::milliseconds duration) { stallMs_ = duration.count(); }

void FakeDs2480b::Vanish() {
  vanish_ = true;
  // Wait until the thread has closed the terminal, so that the caller's next
  // step meets a missing adapter.
  while (vanish_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeDs2480b::SetFob(std::optional<FobImage> fob) {
  std::lock_guard lock(mutex_);
  options_.fob = std::move(fob);
  bus_ = SimulatedBus(options_.fob);
}

FakeDs2480b::Report FakeDs2480b::Snapshot() {
  std::lock_guard lock(mutex_);
  return report_;
}

// Power-on and master reset: Command Mode at 9600 bit/s, waiting for the
// calibration byte; the configuration back at its defaults, the buffer and
// the line idle.
void FakeDs2480b::PowerOn() {
  ++report_.masterResets;
  report_.chipRate = 9600;
  for (uint8_t& value : report_.parameters) value = 0;
  mode_ = Mode::Command;
  calibrated_ = false;
  held_.reset();
  busyUntil_ = std::min(busyUntil_, Now());
}

int FakeDs2480b::HostRate() {
  termios settings{};
  if (::tcgetattr(masterFd_, &settings) != 0) return 0;
  return RateOf(::cfgetospeed(&settings));
}

double FakeDs2480b::Now() const {
  if (!options_.realTime) return chipNow_;
  return std::chrono::duration<double>(clock::SteadyClock::now() - started_).count();
}

double FakeDs2480b::NextEvent() const {
  double next = kNever;
  if (!toChip_.empty()) next = toChip_.front().at;
  if (held_) next = std::min(next, busyUntil_);
  if (!toHost_.empty()) next = std::min(next, toHost_.front().at);
  return next;
}

void FakeDs2480b::Run() {
  bool hostHasPort = false;
  while (!stop_) {
    if (vanish_) {
      const std::lock_guard lock(mutex_);
      ::close(masterFd_);
      masterFd_ = -1;
      vanish_ = false;
      return;
    }
    double wait = 0.002;
    {
      const std::lock_guard lock(mutex_);
      const double next = NextEvent();
      if (next != kNever) wait = options_.realTime ? std::clamp(next - Now(), 0.0, wait) : 0;
    }
    pollfd pfd{masterFd_, POLLIN, 0};
    const timespec timeout{0, static_cast<long>(wait * 1e9)};
    const int ready = ::ppoll(&pfd, 1, &timeout, nullptr);
    if (ready > 0 && (pfd.revents & POLLHUP) && !(pfd.revents & POLLIN)) {
      // The host closed the port: DTR and RTS drop and the chip loses power.
      const std::lock_guard lock(mutex_);
      if (hostHasPort) {
        PowerOn();
        toChip_.clear();
        toHost_.clear();
      }
      hostHasPort = false;
    } else if (ready > 0 && (pfd.revents & POLLIN)) {
      if (!hostHasPort) {
        hostHasPort = true;
        const std::lock_guard lock(mutex_);
        ++report_.hostOpens;
      }
      if (stallMs_ > 0) {
        stalling_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs_.exchange(0)));
        stalling_ = false;
      }
      TakeHostWrite();
    }
    const std::lock_guard lock(mutex_);
    RunDue();
    if (!hostHasPort && ready > 0 && !(pfd.revents & POLLIN))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FakeDs2480b::TakeHostWrite() {
  const std::lock_guard lock(mutex_);
  // The rate the host's port is at while these bytes are on the wire.
  const int hostRate = HostRate();
  uint8_t bytes[64];
  const ssize_t got = ::read(masterFd_, bytes, sizeof bytes);
  if (got <= 0) return;
  ++report_.hostWrites;
  // Without real time the chip has carried out all earlier bytes (RunDue
  // ran them), as if the host had waited for them.
  const double turnaround = std::chrono::duration<double>(options_.turnaround).count();
  double at = std::max(Now() + turnaround, txdFree_);
  for (ssize_t i = 0; i < got; ++i) {
    at += hostRate > 0 ? CharacterSeconds(hostRate) : 0;
    toChip_.push_back({at, bytes[i], hostRate});
  }
  txdFree_ = at;
}

void FakeDs2480b::RunDue() {
  for (;;) {
    const double next = NextEvent();
    if (next == kNever || (options_.realTime && next > Now())) return;
    if (!options_.realTime) chipNow_ = std::max(chipNow_, next);
    // The buffered byte goes first: a byte arriving as the line becomes free
    // finds the buffer emptied.
    if (held_ && busyUntil_ == next) {
      const uint8_t byte = *held_;
      held_.reset();
      busyUntil_ = next + Handle(byte, next);
    } else if (!toChip_.empty() && toChip_.front().at == next) {
      const Incoming incoming = toChip_.front();
      toChip_.pop_front();
      Arrive(incoming);
    } else {
      const Outgoing answer = toHost_.front();
      toHost_.pop_front();
      Deliver(answer);
    }
  }
}

bool FakeDs2480b::Idle() {
  if (stalling_ || stallMs_ > 0) return true;
  const std::lock_guard lock(mutex_);
  if (masterFd_ < 0) return true;
  if (NextEvent() != kNever) return false;
  pollfd pfd{masterFd_, POLLIN, 0};
  return ::poll(&pfd, 1, 0) >= 0 && !(pfd.revents & POLLIN);
}

namespace {
// The longest the chip clock waits between two looks at the chip.
constexpr auto kLook = std::chrono::milliseconds(1);
}  // namespace

int FakeDs2480b::ChipClock::Look(pollfd* descriptor, clock::SteadyClock::duration most) {
  const bool idleBefore = chip_.Idle();
  const clock::SteadyTime start = clock::SteadyClock::now();
  const int wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                        std::min<clock::SteadyClock::duration>(most, kLook))
                                        .count());
  int ready = 0;
  if (descriptor != nullptr)
    ready = ::poll(descriptor, 1, wait);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  if (idleBefore && chip_.Idle()) now_ += std::min(clock::SteadyClock::now() - start, most);
  return ready;
}

int FakeDs2480b::ChipClock::Poll(pollfd& descriptor, clock::SteadyTime deadline) {
  for (;;) {
    const int ready = ::poll(&descriptor, 1, 0);
    if (ready != 0 || now_ >= deadline) return ready;
    const int looked = Look(&descriptor, deadline - now_);
    if (looked != 0) return looked;
  }
}

void FakeDs2480b::ChipClock::Pause(std::chrono::milliseconds duration) {
  const clock::SteadyTime end = now_ + duration;
  while (now_ < end) Look(nullptr, end - now_);
}

// A byte at the chip's UART.
void FakeDs2480b::Arrive(const Incoming& incoming) {
  if (muted_) return;
  // Start polarity where the chip expects the stop bit: a NUL (or a break) at
  // a lower rate than the chip's.
  if (incoming.byte == 0x00 && incoming.hostRate > 0 && incoming.hostRate < report_.chipRate) {
    PowerOn();
    return;
  }
  const bool framed =
      incoming.hostRate == report_.chipRate && !(options_.onlySlowRates && report_.chipRate > 9600);
  if (!framed) {
    ++report_.lostBytes;
    return;
  }
  report_.serialSeconds += CharacterSeconds(incoming.hostRate);
  if (held_) {
    ++report_.overrunBytes;  // the one-byte buffer is still full
  } else if (busyUntil_ > incoming.at) {
    held_ = incoming.byte;
  } else {
    busyUntil_ = incoming.at + Handle(incoming.byte, incoming.at);
  }
}

double FakeDs2480b::Handle(uint8_t byte, double time) {
  if (!calibrated_) {
    // Only a reset command at 9600 bit/s calibrates; nothing goes out on the
    // line and nothing is answered.
    if ((byte & 0x80) && Function(byte) == kFunctionReset && (byte & 0x01)) {
      calibrated_ = true;
      ++report_.calibrations;
    } else {
      ++report_.unexpectedBytes;
    }
    return 0;
  }
  switch (mode_) {
    case Mode::Data:
      if (byte == kSwitchToCommand) {
        mode_ = Mode::Check;
        return 0;
      }
      return TouchLine(byte, time);
    case Mode::Check:
      if (byte == kSwitchToCommand) {
        mode_ = Mode::Data;
        return TouchLine(byte, time);
      }
      mode_ = Mode::Command;
      return Command(byte, time);
    case Mode::Command:
      return Command(byte, time);
  }
  return 0;
}

double FakeDs2480b::Command(uint8_t byte, double time) {
  if (byte == kSwitchToData) {
    mode_ = Mode::Data;
    return 0;
  }
  if (byte == kSwitchToCommand || byte == kPulseTermination) return 0;
  if (!(byte & 0x80)) {
    Configure(byte, time);
    return 0;
  }
  if (!(byte & 0x01) || Function(byte) != kFunctionReset) {
    // Single bits, the search accelerator and pulses: not played here.
    ++report_.unexpectedBytes;
    return 0;
  }
  report_.oneWireSpeed = Speed(byte);
  ++report_.lineResets;
  report_.lineSeconds += kResetSeconds;
  uint8_t line = kNoPresence;
  if (shorted_) {
    line = kShorted;
  } else if (bus_.Reset()) {
    line = kPresence;
  }
  Answer(kResetAnswer | line, time + kResetSeconds);
  return kResetSeconds;
}

void FakeDs2480b::Configure(uint8_t byte, double time) {
  if (!(byte & 0x01)) {
    ++report_.unexpectedBytes;
    return;
  }
  const int parameter = (byte >> 4) & 0x07;
  const int code = (byte >> 1) & 0x07;
  if (parameter == 0) {
    Answer(static_cast<uint8_t>(report_.parameters[code] << 1), time);
    return;
  }
  report_.parameters[parameter] = static_cast<uint8_t>(code);
  if (parameter == kParameterRbr) {
    // Codes 1xx invert the polarity of RXD: the host no longer frames
    // anything the chip sends.
    report_.chipRate = code & 0x04 ? -1 : kRbrRates[code & 0x03];
  }
  // Taken here: the answer goes out at the new rate, so a host still at the
  // old one loses it and has to ask for the rate afterwards.
  Answer(byte & 0xFE, time);
}

double FakeDs2480b::TouchLine(uint8_t byte, double time) {
  report_.lineBytes.push_back(byte);
  double slots = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const bool one = (byte >> bit) & 1;
    if (report_.oneWireSpeed != kSpeedFlexible) {
      slots += 60e-6;
    } else if (one) {
      slots += (Write1LowMicros(report_.parameters[kParameterW1lt]) +
                SampleOffsetMicros(report_.parameters[kParameterDso]) + 49) *
               1e-6;
    } else {
      slots += (57 + SampleOffsetMicros(report_.parameters[kParameterDso])) * 1e-6;
    }
  }
  report_.lineSeconds += slots;
  // A shorted line reads zeros; the answer leaves once the slots are over.
  Answer(shorted_ ? 0x00 : bus_.TouchByte(byte), time + slots);
  return slots;
}

void FakeDs2480b::Answer(uint8_t byte, double ready) {
  std::optional<Fault> fault;
  if (!faults_.empty()) {
    fault = faults_.front();
    faults_.pop_front();
  }
  if (fault == Fault::Drop) return;
  if (fault == Fault::Corrupt) byte ^= 0x10;
  const bool twice = fault == Fault::Duplicate;
  const double rate = report_.chipRate > 0 ? report_.chipRate : 9600;
  const double sending = CharacterSeconds(static_cast<int>(rate)) * (twice ? 2 : 1);
  rxdFree_ = std::max(ready, rxdFree_) + sending;
  toHost_.push_back({rxdFree_, byte, twice});
}

void FakeDs2480b::Deliver(const Outgoing& answer) {
  const int hostRate = HostRate();
  if (hostRate != report_.chipRate || (options_.onlySlowRates && report_.chipRate > 9600)) {
    ++report_.lostBytes;  // the host's UART cannot frame it
    return;
  }
  const uint8_t twice[2] = {answer.byte, answer.byte};
  const size_t count = answer.twice ? 2 : 1;
  report_.serialSeconds += CharacterSeconds(hostRate) * static_cast<double>(count);
  if (::write(masterFd_, twice, count) < 0) ++report_.lostBytes;
}

}  // namespace vintok::testing
