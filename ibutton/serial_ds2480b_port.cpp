#include "ibutton/serial_ds2480b_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "clock/clock.h"
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace vintok::ibutton {

namespace {

// What the program relies on, from the DS2480B data sheet ("Serial 1-Wire
// Line Driver with Load Sensor", Maxim) unless another source is named:
//
// Host interface (Detailed Description, state transition diagram Figure 2):
// 8 data bits, 1 stop bit, no parity. After power-on or a master reset the
// chip is in Command Mode at 9600 bit/s and takes the first byte, a 1-Wire
// reset command sent at 9600 bit/s, only to calibrate its timing generator:
// nothing happens on the 1-Wire line. A master reset happens when the chip
// sees start polarity where the stop bit belongs: a break, a NUL character
// sent at 4800 bit/s, or a character with space parity.
//
// Modes (Figure 2, "Software Driver Examples"): in Command Mode 0xE1 switches
// to Data Mode, without an answer. In Data Mode every byte goes out on the
// 1-Wire line as eight time slots and the byte read back from the line is
// answered. 0xE3 in Data Mode switches back to Command Mode, so a data byte
// 0xE3 is sent twice: the second 0xE3 goes out on the line as data.
//
// Bytes in flight ("Software Driver Examples", Detailed Description): the
// chip holds one byte received from the host while it turns the previous one
// into 1-Wire activity, so the host may send a byte before the previous
// answer is in; bytes sent faster than the line takes them are lost. A data
// byte is answered as soon as its activity on the line is over, so once the
// answer of one byte is in, the chip is done with every byte up to it and
// two more may be on their way: one on the line, one held. At 9600 bit/s a
// character (1.04 ms) outlasts a 1-Wire byte (eight slots of well under
// 100 us at the timings below), so the serial line itself keeps the chip from
// being overrun and a whole block may go in one write.
//
// Communication commands (bit 7 = 1, bit 0 = 1): bits 6-5 select the function,
// 10 = 1-Wire reset; bits 3-2 the 1-Wire speed, 00 standard, 01 flexible,
// 10 overdrive. Reset at flexible speed: 1 10 0 01 01 = 0xC5. The reset
// answer ("Read ROM Sequence": C1 is answered by CD or ED) is 11 v 011 rr:
// bit 5 tells whether programming voltage is present, bits 4-2 are the chip
// revision 011, bits 1-0 the line: 00 shorted, 01 presence pulse,
// 10 alarming presence pulse, 11 no presence pulse.
//
// Configuration commands (Tables 4 to 6): write 0 ppp vvv 1, answered by the
// command with bit 0 cleared; read 0 000 ppp 1, answered by 0 000 vvv 0.
// Parameters: 001 PDSRC pulldown slew rate (011 = 1.37 V/us), 100 W1LT
// write-1 low time (010 = 10 us), 101 DSO/W0RT data sample offset and write-0
// recovery (101 = 8 us), 111 RBR RS-232 bit rate (000 9.6, 001 19.2, 010 57.6,
// 011 115.2 kbit/s; 1xx the same with the RXD polarity inverted, never used
// here).
//
// Timing for long lines (1-Wire Communication Waveforms, text under Figure
// 6b): on large or heavily loaded networks select flexible speed, lengthen
// the write-1 low time beyond 8 us and sample later; W1LT + DSO at most
// 22 us. The values used, 1.37 V/us, 10 us and 8 us, are the ones the
// long-line guidelines (application note 148) give for the DS2480B.
constexpr uint8_t kDataMode = 0xE1;
constexpr uint8_t kCommandMode = 0xE3;
constexpr uint8_t kCalibrationReset = 0xC1;  // reset command at standard speed
constexpr uint8_t kResetFlexible = 0xC5;
constexpr uint8_t kResetAnswerMask = 0xDC;  // all but the voltage and line bits
constexpr uint8_t kResetAnswerFixed = 0xCC;
constexpr uint8_t kResetLineMask = 0x03;
constexpr uint8_t kLineShorted = 0x00;
constexpr uint8_t kLineNoPresence = 0x03;

constexpr uint8_t WriteParameter(uint8_t parameter, uint8_t value) {
  return static_cast<uint8_t>(parameter << 4 | value << 1 | 1);
}
constexpr uint8_t ReadParameter(uint8_t parameter) {
  return static_cast<uint8_t>(parameter << 1 | 1);
}
constexpr uint8_t kParameterSlewRate = 1;      // PDSRC
constexpr uint8_t kParameterWrite1Low = 4;     // W1LT
constexpr uint8_t kParameterSampleOffset = 5;  // DSO/W0RT
constexpr uint8_t kParameterBitRate = 7;       // RBR
constexpr uint8_t kLongLineTiming[] = {
    WriteParameter(kParameterSlewRate, 3),      // 1.37 V/us
    WriteParameter(kParameterWrite1Low, 2),     // 10 us
    WriteParameter(kParameterSampleOffset, 5),  // 8 us
};

struct BitRate {
  int bitsPerSecond;
  speed_t speed;
  uint8_t chipCode;  // RBR value code
};
constexpr BitRate kBitRates[] = {
    {9600, B9600, 0}, {19200, B19200, 1}, {57600, B57600, 2}, {115200, B115200, 3}};
constexpr int kCalibrationRate = 9600;

// Data bytes the host may send past the last one answered (see above), and
// the highest rate at which the serial line alone paces the chip.
constexpr size_t kBytesInFlight = 2;
constexpr int kLinePacedRate = 9600;

const BitRate* FindBitRate(int bitsPerSecond) {
  for (const BitRate& rate : kBitRates)
    if (rate.bitsPerSecond == bitsPerSecond) return &rate;
  return nullptr;
}

// A DS9097U draws its power from DTR and RTS: give it time after the open.
constexpr std::chrono::milliseconds kPowerUp{10};
// A chip reset that fails is tried once more before the fast rate or the
// adapter is given up: a USB-serial bridge may lose the first byte after a
// rate change.
constexpr int kStartAttempts = 2;

using Clock = clock::SteadyClock;

}  // namespace

// The open tty: raw 8N1, no flow control, locked against other programs.
class SerialDs2480bPort::Line {
 public:
  // The open line, or nullptr and the reason in `problem`.
  static std::unique_ptr<Line> Open(const std::string& path, clock::Clock& clock,
                                    std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      problem = OpenProblem(path, errno);
      return nullptr;
    }
    std::unique_ptr<Line> line(new Line(fd, clock));
    if (!::isatty(fd)) {
      problem = path + ": not a serial port";
      return nullptr;
    }
    // flock keeps out every other program, root too; TIOCEXCL also refuses a
    // plain open by programs that do not lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      problem = errno == EWOULDBLOCK ? path + ": port busy, another program is using it"
                                     : path + ": cannot lock: " + std::strerror(errno);
      return nullptr;
    }
    // Best effort: the flock above already keeps out every program that locks.
    ::ioctl(fd, TIOCEXCL);
    line->exclusive_ = true;
    if (!line->SetRaw()) {
      problem = path + ": cannot set up the port: " + std::strerror(errno);
      return nullptr;
    }
    line->PowerAdapter();
    return line;
  }

  // Failures are ignored: the descriptor is gone either way, and closing it
  // drops the lock.
  ~Line() {
    if (exclusive_) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // False once the tty has failed (an adapter pulled out): it is reopened.
  bool Healthy() const { return healthy_; }

  // Sets both directions to `speed` once the bytes written so far are out.
  bool SetSpeed(speed_t speed) {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) return false;
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    if (::tcsetattr(fd_, TCSADRAIN, &settings) != 0) return false;
    // Some drivers take a rate they cannot make without an error.
    termios taken{};
    return ::tcgetattr(fd_, &taken) == 0 && ::cfgetospeed(&taken) == speed;
  }

  // A flush that fails leaves noise behind, which the next exchange sees as
  // stray input and fails on: no need to check here.
  void DiscardInput() { ::tcflush(fd_, TCIFLUSH); }

  bool Write(const uint8_t* bytes, size_t size, Clock::time_point deadline) {
    while (size > 0) {
      const ssize_t written = ::write(fd_, bytes, size);
      if (written > 0) {
        bytes += written;
        size -= static_cast<size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(POLLOUT, deadline))
        continue;
      if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) healthy_ = false;
      return false;
    }
    return true;
  }

  // Waits for everything written to leave the port. A drain that fails only
  // shortens the wait; the settling pause after it still follows.
  void Drain() { ::tcdrain(fd_); }

  // The next byte from the chip, or nullopt when none came by the deadline.
  std::optional<uint8_t> Read(Clock::time_point deadline) {
    for (;;) {
      uint8_t byte = 0;
      const ssize_t got = ::read(fd_, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && errno == EINTR) continue;
      // Without VMIN and VTIME a read of an empty tty returns 0; a hang-up
      // shows in poll.
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        healthy_ = false;  // EIO: the adapter is gone
        return std::nullopt;
      }
      if (!WaitFor(POLLIN, deadline)) return std::nullopt;
    }
  }

  // True when a byte is waiting that nobody asked for.
  bool HasStrayInput() { return Read(clock_.Now()).has_value(); }

 private:
  Line(int fd, clock::Clock& clock) : fd_(fd), clock_(clock) {}

  static std::string OpenProblem(const std::string& path, int error) {
    switch (error) {
      case EBUSY:
        return path + ": port busy, another program is using it";
      case ENOENT:
      case ENXIO:
      case ENODEV:
        return path + ": no such port (is the adapter plugged in?)";
      case EACCES:
      case EPERM:
        return path + ": permission denied (is the user in the dialout group?)";
      default:
        return path + ": cannot open: " + std::strerror(error);
    }
  }

  bool SetRaw() {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) return false;
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) return false;
    ::tcflush(fd_, TCIOFLUSH);  // as DiscardInput: leftovers show as stray input
    return true;
  }

  // Raises DTR and RTS (the DS9097U's supply) and asks the driver to pass on
  // received bytes at once: an FTDI bridge otherwise holds them up to 16 ms,
  // which would make every byte of a read that slow. Both are best effort:
  // ports without modem lines or a serial driver ignore them.
  void PowerAdapter() {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIS, &lines);  // best effort, see above
#ifdef __linux__
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
      serial.flags |= ASYNC_LOW_LATENCY;
      ::ioctl(fd_, TIOCSSERIAL, &serial);  // best effort, see above
    }
#endif
    clock_.Pause(kPowerUp);
  }

  bool WaitFor(short events, Clock::time_point deadline) {
    for (;;) {
      pollfd pfd{fd_, events, 0};
      const int ready = clock_.Poll(pfd, deadline);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        healthy_ = false;  // the adapter is gone
        return false;
      }
      return (pfd.revents & events) != 0;
    }
  }

  int fd_;
  clock::Clock& clock_;
  bool exclusive_ = false;
  bool healthy_ = true;
};

// The conversation with the chip, carried from session to session: the
// chip's mode and rate, the line's state, and whether the conversation can
// still be trusted.
class SerialDs2480bPort::Chip {
 public:
  Chip(Line& line, clock::Clock& clock, const SerialPortOptions& options)
      : line_(line), clock_(clock), timeout_(options.exchangeTimeout), settle_(options.settle) {}

  bool Trusted() const { return trusted_; }
  int Rate() const { return rate_; }

  // Master reset, calibration at 9600 bit/s and the long-line timing. True
  // when the chip confirmed every setting.
  bool ResetAndCalibrate() {
    trusted_ = true;
    const uint8_t nul = 0x00;
    const uint8_t calibration = kCalibrationReset;
    // A NUL at 4800 bit/s puts start polarity where the chip, at any of its
    // rates, expects the stop bit. Unlike a break it works on every bridge.
    if (!line_.SetSpeed(B4800) || !line_.Write(&nul, 1, Deadline())) return Lose();
    line_.Drain();
    clock_.Pause(settle_);
    if (!line_.SetSpeed(B9600)) return Lose();
    clock_.Pause(settle_);
    line_.DiscardInput();
    if (!line_.Write(&calibration, 1, Deadline())) return Lose();
    line_.Drain();
    clock_.Pause(settle_);
    line_.DiscardInput();  // the calibration byte has no answer; drop any noise
    rate_ = kCalibrationRate;
    dataMode_ = false;
    shorted_ = false;
    for (uint8_t setting : kLongLineTiming) {
      const std::optional<uint8_t> answer = Exchange({setting});
      if (!answer || *answer != (setting & 0xFE)) return Lose();
    }
    return true;
  }

  // Moves chip and port to `rate`. False when either refuses; the chip's
  // state is then unknown and it needs a master reset.
  bool SwitchRate(const BitRate& rate) {
    // Try the port first, so that a port that cannot make the rate leaves
    // the chip at 9600.
    const bool portTakesIt = line_.SetSpeed(rate.speed);
    if (!line_.SetSpeed(B9600) || !portTakesIt) return false;
    // The chip's answer to the rate change crosses the change of rates on
    // both sides, so the host drops it and asks for the rate at the new rate.
    const uint8_t change = WriteParameter(kParameterBitRate, rate.chipCode);
    if (!line_.Write(&change, 1, Deadline())) return Lose();
    line_.Drain();
    clock_.Pause(settle_);
    if (!line_.SetSpeed(rate.speed)) return Lose();
    clock_.Pause(settle_);
    line_.DiscardInput();
    const std::optional<uint8_t> answer = Exchange({ReadParameter(kParameterBitRate)});
    if (!answer || *answer != (rate.chipCode << 1)) return Lose();
    rate_ = rate.bitsPerSecond;
    return true;
  }

  // Asks a chip that was in step for its rate: true when it still is.
  bool ConfirmRate() {
    std::vector<uint8_t> bytes;
    if (dataMode_) bytes.push_back(kCommandMode);
    bytes.push_back(ReadParameter(kParameterBitRate));
    const std::optional<uint8_t> answer = Exchange(bytes);
    dataMode_ = false;
    if (answer && *answer == (FindBitRate(rate_)->chipCode << 1)) return true;
    return Lose();
  }

  // The line's answer to a reset: presence, no presence or shorted, in the
  // driver's results.
  int16_t Reset() {
    std::vector<uint8_t> bytes;
    if (dataMode_) bytes.push_back(kCommandMode);
    bytes.push_back(kResetFlexible);
    const std::optional<uint8_t> answer = Exchange(bytes);
    if (!answer) return -1;
    dataMode_ = false;
    if ((*answer & kResetAnswerMask) != kResetAnswerFixed) {
      Lose();
      return -1;
    }
    const uint8_t lineState = *answer & kResetLineMask;
    shorted_ = lineState == kLineShorted;
    if (shorted_) return -1;
    return lineState == kLineNoPresence ? 0 : 1;
  }

  // Sends `count` data bytes and puts the line's answers into `seen`, -1
  // for those lost. As many bytes go in each write as the chip can take:
  // the whole block where the serial line paces it, else two past the last
  // answer, each new answer making room for one more.
  void TouchBlock(const uint8_t* sent, int16_t* seen, size_t count) {
    std::fill(seen, seen + count, int16_t{-1});
    // A shorted line reads all zeros, which no device sent.
    if (shorted_ || !trusted_ || count == 0) return;
    std::vector<uint8_t> stream;  // what goes to the chip, mode switch and doubling included
    std::vector<size_t> ends;     // the stream position after each data byte
    if (!dataMode_) stream.push_back(kDataMode);
    // The mode switch before the first byte is taken at once by an idle chip.
    const size_t leading = stream.size();
    for (size_t i = 0; i < count; ++i) {
      if (sent[i] == kCommandMode) stream.push_back(kCommandMode);
      stream.push_back(sent[i]);
      ends.push_back(stream.size());
    }
    const size_t ahead = rate_ <= kLinePacedRate ? stream.size() : kBytesInFlight;
    if (line_.HasStrayInput()) {
      Lose();
      return;
    }
    size_t written = 0;
    for (size_t answered = 0; answered < count; ++answered) {
      const size_t done = answered == 0 ? leading : ends[answered - 1];
      const size_t room = std::min(stream.size(), done + ahead);
      if (written < room) {
        if (!line_.Write(stream.data() + written, room - written, Deadline())) {
          Lose();
          return;
        }
        written = room;
      }
      dataMode_ = true;
      const std::optional<uint8_t> answer = line_.Read(Deadline());
      // The line is wired-AND: where the master wrote a 0 it reads a 0. A 1
      // there is a garbled answer.
      if (!answer || (*answer & ~sent[answered] & 0xFF) != 0) {
        Lose();
        return;
      }
      seen[answered] = *answer;
    }
    // An answer too many: the last one may not have been the last byte's.
    if (line_.HasStrayInput()) {
      seen[count - 1] = -1;
      Lose();
    }
  }

  int16_t TouchByte(uint8_t sent) {
    int16_t seen = -1;
    TouchBlock(&sent, &seen, 1);
    return seen;
  }

 private:
  Clock::time_point Deadline() const { return clock_.Now() + timeout_; }

  bool Lose() {
    trusted_ = false;
    return false;
  }

  // Sends `bytes` and takes exactly one answer. A byte waiting before the
  // request or right after the answer means the two sides have slipped
  // against each other: the conversation is lost.
  std::optional<uint8_t> Exchange(const std::vector<uint8_t>& bytes) {
    if (!trusted_) return std::nullopt;
    const Clock::time_point deadline = Deadline();
    std::optional<uint8_t> answer;
    if (!line_.HasStrayInput() && line_.Write(bytes.data(), bytes.size(), deadline))
      answer = line_.Read(deadline);
    if (!answer || line_.HasStrayInput()) {
      Lose();
      return std::nullopt;
    }
    return answer;
  }

  Line& line_;
  clock::Clock& clock_;
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds settle_;
  bool trusted_ = false;
  bool dataMode_ = false;
  bool shorted_ = false;
  int rate_ = 0;
};

std::optional<std::string> ParseSerialSetting(std::string_view setting) {
  constexpr std::string_view kScheme = "serial:";
  if (!setting.starts_with(kScheme) || setting.size() == kScheme.size()) return std::nullopt;
  return std::string(setting.substr(kScheme.size()));
}

SerialDs2480bPort::SerialDs2480bPort(std::string path, clock::Clock& clock,
                                     SerialPortOptions options)
    : path_(std::move(path)),
      options_(std::move(options)),
      clock_(clock),
      problem_("serial 1-Wire port ", options_.report) {
  if (!FindBitRate(options_.fastRate)) options_.fastRate = kCalibrationRate;
}

SerialDs2480bPort::~SerialDs2480bPort() = default;

std::optional<PortAddress> SerialDs2480bPort::DefaultPort() {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  return kSerialPort;
}

std::string SerialDs2480bPort::Version() { return "DS2480B serial 1-Wire adapter (" + path_ + ")"; }

int32_t SerialDs2480bPort::OpenSession(PortAddress port) {
  handle_ = 0;
  if (port != kSerialPort) return 0;
  lastHandle_ = lastHandle_ == std::numeric_limits<int32_t>::max() ? 1 : lastHandle_ + 1;
  handle_ = lastHandle_;
  if (StartChip()) SetProblem(fastRateRefused_ ? SlowRateNote() : "");
  return handle_;
}

// Opens the tty if need be and makes sure the chip is in step. A chip the
// previous session left in step only has to confirm its rate; any other
// starts from a master reset. On failure the session has no chip to talk to,
// and the tty is closed so that the next session starts on a fresh one.
bool SerialDs2480bPort::StartChip() {
  if (line_ && !line_->Healthy()) {
    chip_.reset();
    line_.reset();
  }
  if (!line_) {
    std::string problem;
    line_ = Line::Open(path_, clock_, problem);
    if (!line_) {
      SetProblem(problem);
      return false;
    }
  }
  if (chip_ && chip_->Trusted() && chip_->ConfirmRate()) return true;

  Start outcome = Start::NoAnswer;
  for (int attempt = 0; attempt < kStartAttempts && line_->Healthy(); ++attempt) {
    outcome = Resynchronise();
    if (outcome == Start::Ready) return true;
  }
  if (outcome == Start::RateRefused) {
    // The port or the bridge behind it does not carry the fast rate: stay
    // at the calibration rate from now on rather than pay for the attempt
    // at every session.
    fastRateRefused_ = true;
    SetProblem(SlowRateNote());
    if (Resynchronise() == Start::Ready) return true;
  }
  chip_.reset();
  line_.reset();
  SetProblem(path_ + ": the 1-Wire adapter does not answer");
  return false;
}

SerialDs2480bPort::Start SerialDs2480bPort::Resynchronise() {
  chip_ = std::make_unique<Chip>(*line_, clock_, options_);
  if (!chip_->ResetAndCalibrate()) return Start::NoAnswer;
  if (options_.fastRate == kCalibrationRate || fastRateRefused_) return Start::Ready;
  return chip_->SwitchRate(*FindBitRate(options_.fastRate)) ? Start::Ready : Start::RateRefused;
}

std::string SerialDs2480bPort::SlowRateNote() const {
  return path_ + ": no answer at " + std::to_string(options_.fastRate) +
         " bit/s, reading at 9600 bit/s";
}

void SerialDs2480bPort::SetProblem(std::string text) { problem_.Set(std::move(text)); }

int SerialDs2480bPort::SessionRate() const {
  return handle_ != 0 && chip_ && chip_->Trusted() ? chip_->Rate() : 0;
}

bool SerialDs2480bPort::SessionUsable(int32_t session) const {
  return session > 0 && session == handle_ && chip_ && chip_->Trusted();
}

int16_t SerialDs2480bPort::PreparePort(int32_t session) { return SessionUsable(session) ? 1 : 0; }

int16_t SerialDs2480bPort::ReadRom(int32_t session) { return SessionUsable(session) ? 1 : -1; }

int16_t SerialDs2480bPort::Reset(int32_t session) {
  if (!SessionUsable(session)) return -1;
  const int16_t result = chip_->Reset();
  if (!chip_->Trusted()) {
    SetProblem(path_ + ": an answer of the 1-Wire adapter was lost or garbled");
  } else if (result < 0) {
    SetProblem(path_ + ": the 1-Wire line is shorted");
  }
  return result;
}

int16_t SerialDs2480bPort::TouchByte(int32_t session, uint8_t byte) {
  if (!SessionUsable(session)) return -1;
  const int16_t result = chip_->TouchByte(byte);
  if (!chip_->Trusted())
    SetProblem(path_ + ": an answer of the 1-Wire adapter was lost or garbled");
  return result;
}

void SerialDs2480bPort::TouchBlock(int32_t session, const uint8_t* sent, int16_t* seen,
                                   size_t count) {
  if (!SessionUsable(session)) {
    std::fill(seen, seen + count, int16_t{-1});
    return;
  }
  chip_->TouchBlock(sent, seen, count);
  if (!chip_->Trusted())
    SetProblem(path_ + ": an answer of the 1-Wire adapter was lost or garbled");
}

int16_t SerialDs2480bPort::EndSession(int32_t session) {
  if (session <= 0 || session != handle_) return 0;
  handle_ = 0;
  return 1;
}

std::unique_ptr<OneWirePort> CreateSerialPort(std::string_view setting, clock::Clock& clock,
                                              SerialPortOptions options) {
  std::optional<std::string> path = ParseSerialSetting(setting);
  if (!path) return nullptr;
  return std::make_unique<SerialDs2480bPort>(std::move(*path), clock, std::move(options));
}

}  // namespace vintok::ibutton
