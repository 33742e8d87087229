#include "ibutton/usb_ds2490_port.h"

#include <libusb.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "ibutton/null_port.h"

namespace vintok::ibutton {

namespace {

// What the program relies on, from the DS2490 data sheet ("USB to 1-Wire
// Bridge Chip", Maxim):
//
// USB (USB Communication): vendor 04FA, product 2490; interface 0 with four
// alternate settings. Setting 3 polls EP1 every millisecond and moves 64-byte
// bulk packets, the fastest. EP1 interrupt IN: the state registers (16 bytes)
// and then any result registers. EP2 bulk OUT: data for the 1-Wire. EP3 bulk
// IN: data read from the 1-Wire.
//
// Commands go in the setup packet of a vendor request on EP0: bmRequestType
// 0x40, bRequest the command type (0 control, 1 communication, 2 mode),
// wValue the command, wIndex its parameters. A request the chip does not
// know is answered with a STALL.
constexpr uint16_t kVendor = 0x04FA;
constexpr uint16_t kProduct = 0x2490;
constexpr int kInterface = 0;
constexpr int kFastSetting = 3;
constexpr unsigned char kStatusEndpoint = 0x81;
constexpr unsigned char kDataOutEndpoint = 0x02;
constexpr unsigned char kDataInEndpoint = 0x83;
constexpr uint8_t kVendorRequest = 0x40;
constexpr uint8_t kControlCommand = 0x00;
constexpr uint8_t kCommunicationCommand = 0x01;

// Control commands (Appendix 4).
constexpr uint16_t kResetDevice = 0x0000;
constexpr uint16_t kFlushCommands = 0x0007;
constexpr uint16_t kFlushReceive = 0x0008;
constexpr uint16_t kFlushTransmit = 0x0009;

// Communication commands (Appendix 2) with their embedded bits: IM runs the
// command at once, NTF asks for a result register even when all went well.
constexpr uint16_t kImmediate = 0x0001;
constexpr uint16_t kAlwaysNotify = 0x0400;
constexpr uint16_t kOneWireReset = 0x0042;
constexpr uint16_t kByteIo = 0x0052;
constexpr uint16_t kBlockIo = 0x0074;
// READ STRAIGHT writes a preamble from EP2 (its size in the high byte; none
// here) and then reads as many bytes as wIndex asks into EP3: a block of
// reads without their 0xFF bytes going through EP2. Its embedded bits sit in
// the low byte (1 0 0 0 NTF ICP RST IM).
constexpr uint16_t kReadStraight = 0x0080;

// State registers (Table 16) and result register bits (Table 18).
constexpr int kStateRegisters = 16;
constexpr int kStatusFlags = 0x08;
constexpr uint8_t kIdle = 0x20;
constexpr int kCommandBuffer = 0x0B;
constexpr uint8_t kDeviceDetect = 0xA5;  // a fob arrived; not a command's result
constexpr uint8_t kNoPresence = 0x01;    // NRS
constexpr uint8_t kShorted = 0x02;       // SH
constexpr int kStatusPacket = 32;
// The EP2 and EP3 FIFOs hold 128 bytes; a block never needs more.
constexpr int kMaxBlock = 128;
// Room for an EP3 read: a block and a packet more, to see a garbled answer.
constexpr int kDataRoom = kMaxBlock + 64;

// The transfers of one exchange that are under way together.
struct Batch {
  int pending = 0;
  bool failed = false;
};

void LIBUSB_CALL TransferEnded(libusb_transfer* transfer) {
  auto* batch = static_cast<Batch*>(transfer->user_data);
  --batch->pending;
  if (transfer->status != LIBUSB_TRANSFER_COMPLETED) batch->failed = true;
}

// An ended transfer's status as a synchronous call would have returned it.
int ErrorOf(const libusb_transfer& transfer) {
  switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return 0;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_STALL:
      return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_OVERFLOW:
      return LIBUSB_ERROR_OVERFLOW;
    default:
      return LIBUSB_ERROR_IO;
  }
}

using Transfer = std::unique_ptr<libusb_transfer, decltype(&libusb_free_transfer)>;

std::string LibusbText(int error) { return libusb_strerror(static_cast<libusb_error>(error)); }

bool IsDs2490(libusb_device* device) {
  libusb_device_descriptor descriptor{};
  return libusb_get_device_descriptor(device, &descriptor) == 0 && descriptor.idVendor == kVendor &&
         descriptor.idProduct == kProduct;
}

}  // namespace

// libusb's context, made once for the port: the looks for the adapter and
// each opening of it go through it, and an adapter plugged in later is seen
// through its hot-plug events.
class UsbDs2490Port::Library {
 public:
  Library() : error_(libusb_init(&context_)) {
    if (error_ != 0) context_ = nullptr;
  }
  ~Library() {
    if (context_) libusb_exit(context_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Null when libusb could not start; Problem() then says why.
  libusb_context* Context() const { return context_; }
  std::string Problem() const { return "libusb cannot start: " + LibusbText(error_); }

  // The first matching adapter (referenced), and how many match.
  libusb_device* Find(UsbAdapterAddress wanted, int* matching) const {
    if (matching) *matching = 0;
    if (!context_) return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    libusb_device* found = nullptr;
    int matches = 0;
    for (ssize_t i = 0; i < count; ++i) {
      if (!IsDs2490(list[i])) continue;
      if (wanted.bus && libusb_get_bus_number(list[i]) != wanted.bus) continue;
      if (wanted.address && libusb_get_device_address(list[i]) != wanted.address) continue;
      if (++matches == 1) found = libusb_ref_device(list[i]);
    }
    if (matching) *matching = matches;
    if (count >= 0) libusb_free_device_list(list, 1);
    return found;
  }

 private:
  libusb_context* context_ = nullptr;
  int error_;
};

// The open adapter: the claimed interface, and whether the conversation can
// still be trusted.
class UsbDs2490Port::Adapter {
 public:
  Adapter(const Library& library, clock::Clock& clock, const UsbPortOptions& options)
      : library_(library), options_(options), clock_(clock) {}

  ~Adapter() {
    if (handle_) {
      // Releasing gives the interface back to the kernel's driver if the
      // claim took it away; a driver that cannot come back leaves the
      // adapter to the next program, as unplugging would.
      if (claimed_) libusb_release_interface(handle_, kInterface);
      libusb_close(handle_);
    }
  }
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  bool Trusted() const { return trusted_; }
  bool Gone() const { return gone_; }
  const std::string& Name() const { return name_; }
  // How many adapters the setting matched when this one was opened.
  int Matching() const { return matching_; }

  // Opens and claims the adapter. On failure, `problem` says why.
  bool Open(UsbAdapterAddress wanted, std::string& problem) {
    if (!library_.Context()) {
      problem = library_.Problem();
      return false;
    }
    libusb_device* device = library_.Find(wanted, &matching_);
    if (!device) {
      problem = "no DS2490 adapter found (is it plugged in?)";
      return false;
    }
    name_ = std::to_string(libusb_get_bus_number(device)) + "-" +
            std::to_string(libusb_get_device_address(device));
    const int opened = libusb_open(device, &handle_);
    libusb_unref_device(device);
    if (opened != 0) {
      handle_ = nullptr;
      if (opened == LIBUSB_ERROR_NO_DEVICE)  // pulled out before libusb heard of it
        problem = "no DS2490 adapter found (is it plugged in?)";
      else if (opened == LIBUSB_ERROR_ACCESS)
        problem =
            "permission denied (is the udev rule installed and the user in the plugdev group?)";
      else
        problem = "cannot open: " + LibusbText(opened);
      return false;
    }
    // The claim takes the interface from the kernel's ds2490 driver, and the
    // release gives it back.
    const bool kernelDriverHeld = libusb_kernel_driver_active(handle_, kInterface) == 1;
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    if (const int claim = libusb_claim_interface(handle_, kInterface); claim != 0) {
      if (claim == LIBUSB_ERROR_BUSY)
        problem = "busy, another program is using it";
      else if (kernelDriverHeld)
        problem =
            "the kernel's ds2490 driver holds the adapter and will not let it go: unload it "
            "(modprobe -r ds2490)";
      else
        problem = "cannot claim the adapter: " + LibusbText(claim);
      return false;
    }
    claimed_ = true;
    if (const int set = libusb_set_interface_alt_setting(handle_, kInterface, kFastSetting);
        set != 0) {
      problem = "cannot select the adapter's fast setting: " + LibusbText(set);
      return false;
    }
    return true;
  }

  // Brings the adapter to a known state: endpoints cleared of any stall, the
  // chip reset, its FIFOs empty, and its state registers answering.
  bool Restart() {
    trusted_ = true;
    for (unsigned char endpoint : {kStatusEndpoint, kDataOutEndpoint, kDataInEndpoint})
      if (!Check(libusb_clear_halt(handle_, endpoint))) return false;
    shorted_ = false;
    for (uint16_t command : {kResetDevice, kFlushCommands, kFlushTransmit, kFlushReceive})
      if (!Control(kControlCommand, command, 0)) return false;
    std::vector<uint8_t> results;
    return WaitIdle(results);
  }

  // 1, 0, or -1 as the port's Reset.
  int16_t Reset() {
    uint8_t packet[kStatusPacket];
    const int got = CommandAndRead(kOneWireReset | kImmediate | kAlwaysNotify, 0, kStatusEndpoint,
                                   packet, sizeof packet);
    if (got < 0) return -1;
    std::vector<uint8_t> results;
    if (!TakeStatus(packet, got, results) && !WaitIdle(results)) return -1;
    // Exactly one result for the one command: 0x00, or the error bits.
    std::erase(results, kDeviceDetect);
    if (results.size() != 1) {
      LoseConversation();
      return -1;
    }
    // SH is the only warning the chip gives of a shorted line: BYTE I/O and
    // BLOCK I/O have no error codes and read the held-down line as zeros,
    // which would pass for a fob of zeros. So every exchange fails until a
    // reset finds the line free again.
    shorted_ = (results[0] & kShorted) != 0;
    if (shorted_) return -1;
    return (results[0] & kNoPresence) ? 0 : 1;
  }

  int16_t Touch(uint8_t sent) {
    if (shorted_) return -1;
    uint8_t data[kDataRoom];
    const int got = CommandAndRead(kByteIo | kImmediate, sent, kDataInEndpoint, data, sizeof data);
    if (got < 0 || !ReadRest(data, got, 1)) return -1;
    const uint8_t seen = data[0];
    // The line is wired-AND: where the master wrote a 0 it reads a 0.
    if ((seen & ~sent & 0xFF) != 0) {
      LoseConversation();
      return -1;
    }
    return seen;
  }

  bool TouchBlock(const uint8_t* sent, uint8_t* seen, int count) {
    if (shorted_ || count <= 0 || count > kMaxBlock) return false;
    uint16_t command = kReadStraight | kImmediate;
    if (!std::all_of(sent, sent + count, [](uint8_t b) { return b == 0xFF; })) {
      // Bytes to write go through EP2 first: BLOCK I/O with IM takes them
      // as already there.
      std::vector<uint8_t> out(sent, sent + count);
      int moved = 0;
      if (!Check(libusb_bulk_transfer(handle_, kDataOutEndpoint, out.data(), count, &moved,
                                      Timeout())) ||
          moved != count)
        return LoseConversation();
      command = kBlockIo | kImmediate;
    }
    // The bytes come into EP3 one by one as the line carries them (0.5 ms
    // each): a read under way from the start would bring the first alone and
    // need another, where one begun after the command's turnaround finds
    // the block's four bytes there.
    uint8_t data[kDataRoom];
    if (!Control(kCommunicationCommand, command, static_cast<uint16_t>(count)) ||
        !ReadRest(data, 0, count))
      return false;
    std::copy(data, data + count, seen);
    for (int i = 0; i < count; ++i)
      if ((seen[i] & ~sent[i] & 0xFF) != 0) return LoseConversation();
    return true;
  }

 private:
  unsigned Timeout() const { return static_cast<unsigned>(options_.transferTimeout.count()); }

  // The adapter's answers can no longer be trusted: every later call of the
  // session fails at once. Returns false, the failure of the caller.
  bool LoseConversation() {
    trusted_ = false;
    return false;
  }

  // True for success; otherwise the session is lost, and an adapter that
  // has gone is opened afresh by the next session.
  bool Check(int result) {
    if (result == 0) return true;
    if (result == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
    return LoseConversation();
  }

  bool Control(uint8_t type, uint16_t value, uint16_t index) {
    if (!trusted_) return false;
    const int sent =
        libusb_control_transfer(handle_, kVendorRequest, type, value, index, nullptr, 0, Timeout());
    return Check(sent < 0 ? sent : 0);
  }

  // Sends a communication command and, while it goes, already waits for
  // what it brings on `endpoint` (its data on EP3, or the state registers
  // on EP1): the IN transfer is under way during the command's turnaround
  // instead of starting one turnaround after it. Returns the bytes the IN
  // transfer brought into `buffer`, or -1 when the conversation is lost.
  int CommandAndRead(uint16_t value, uint16_t index, unsigned char endpoint, uint8_t* buffer,
                     int room) {
    if (!trusted_) return -1;
    Transfer command(libusb_alloc_transfer(0), libusb_free_transfer);
    Transfer read(libusb_alloc_transfer(0), libusb_free_transfer);
    if (!command || !read) {
      Check(LIBUSB_ERROR_NO_MEM);
      return -1;
    }
    Batch batch;
    uint8_t setup[LIBUSB_CONTROL_SETUP_SIZE];
    libusb_fill_control_setup(setup, kVendorRequest, kCommunicationCommand, value, index, 0);
    libusb_fill_control_transfer(command.get(), handle_, setup, TransferEnded, &batch, Timeout());
    if (endpoint == kStatusEndpoint)
      libusb_fill_interrupt_transfer(read.get(), handle_, endpoint, buffer, room, TransferEnded,
                                     &batch, Timeout());
    else
      libusb_fill_bulk_transfer(read.get(), handle_, endpoint, buffer, room, TransferEnded, &batch,
                                Timeout());
    int error = 0;
    std::vector<libusb_transfer*> submitted;
    for (libusb_transfer* transfer : {command.get(), read.get()}) {
      error = libusb_submit_transfer(transfer);
      if (error != 0) break;
      submitted.push_back(transfer);
      ++batch.pending;
    }
    // One transfer failing leaves the other waiting for what will not come.
    bool cancelled = false;
    while (batch.pending > 0) {
      if ((batch.failed || error != 0) && !cancelled) {
        for (libusb_transfer* transfer : submitted) libusb_cancel_transfer(transfer);
        cancelled = true;
      }
      libusb_handle_events(library_.Context());
    }
    for (libusb_transfer* transfer : submitted)
      if (error == 0 && transfer->status != LIBUSB_TRANSFER_CANCELLED) error = ErrorOf(*transfer);
    if (error == 0 && batch.failed) error = LIBUSB_ERROR_IO;
    if (!Check(error)) return -1;
    return read->actual_length;
  }

  // Reads from EP3 until `data` holds exactly `count` bytes, `got` of which
  // came already; a byte more is a garbled answer.
  bool ReadRest(uint8_t (&data)[kDataRoom], int got, int count) {
    while (got < count) {
      int moved = 0;
      if (!trusted_ || !Check(libusb_bulk_transfer(handle_, kDataInEndpoint, data + got,
                                                   kDataRoom - got, &moved, Timeout())))
        return false;
      got += moved;
    }
    return got == count || LoseConversation();
  }

  // Takes the result registers of a status packet into `results`. True when
  // the adapter is idle with no command left; false while it is not, and
  // when the packet is garbled (the conversation is then lost).
  bool TakeStatus(const uint8_t* packet, int got, std::vector<uint8_t>& results) {
    if (got < kStateRegisters) return LoseConversation();
    results.insert(results.end(), packet + kStateRegisters, packet + got);
    return (packet[kStatusFlags] & kIdle) && packet[kCommandBuffer] == 0;
  }

  // Polls the state registers until the adapter is idle with no command
  // left, collecting the result registers on the way.
  bool WaitIdle(std::vector<uint8_t>& results) {
    const clock::SteadyTime deadline = clock_.Now() + options_.idleTimeout;
    while (trusted_) {
      uint8_t packet[kStatusPacket];
      int got = 0;
      if (!Check(libusb_interrupt_transfer(handle_, kStatusEndpoint, packet, sizeof packet, &got,
                                           Timeout())))
        return false;
      if (TakeStatus(packet, got, results)) return true;
      if (!trusted_ || clock_.Now() >= deadline) return LoseConversation();
    }
    return false;
  }

  const Library& library_;
  const UsbPortOptions& options_;
  clock::Clock& clock_;
  libusb_device_handle* handle_ = nullptr;
  std::string name_;
  int matching_ = 0;
  bool claimed_ = false;
  bool trusted_ = false;
  bool gone_ = false;
  bool shorted_ = false;  // the latest reset reported SH
};

std::vector<UsbAdapterAddress> ListUsbAdapters() {
  std::vector<UsbAdapterAddress> found;
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return found;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  for (ssize_t i = 0; i < count; ++i) {
    if (!IsDs2490(list[i])) continue;
    found.push_back({libusb_get_bus_number(list[i]), libusb_get_device_address(list[i])});
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  libusb_exit(context);
  std::sort(found.begin(), found.end(), [](const UsbAdapterAddress& a, const UsbAdapterAddress& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
  });
  return found;
}

std::optional<UsbAdapterAddress> ParseUsbSetting(std::string_view setting) {
  constexpr std::string_view kScheme = "usb:";
  if (!setting.starts_with(kScheme)) return std::nullopt;
  setting.remove_prefix(kScheme.size());
  if (setting.empty()) return UsbAdapterAddress{};
  const size_t dash = setting.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  UsbAdapterAddress address;
  const auto number = [](std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && value > 0 &&
           value < 256;
  };
  if (!number(setting.substr(0, dash), address.bus) ||
      !number(setting.substr(dash + 1), address.address))
    return std::nullopt;
  return address;
}

UsbDs2490Port::UsbDs2490Port(UsbAdapterAddress address, clock::Clock& clock, UsbPortOptions options)
    : address_(address),
      clock_(clock),
      options_(std::move(options)),
      library_(std::make_unique<Library>()),
      problem_("usb 1-Wire adapter: ", options_.report) {}

UsbDs2490Port::~UsbDs2490Port() = default;

std::optional<PortAddress> UsbDs2490Port::DefaultPort() {
  if (adapter_ && !adapter_->Gone()) return kUsbPort;
  if (!library_->Context()) {
    SetProblem(library_->Problem());
    return std::nullopt;
  }
  libusb_device* device = library_->Find(address_, nullptr);
  if (!device) return std::nullopt;
  libusb_unref_device(device);
  return kUsbPort;
}

std::string UsbDs2490Port::Version() { return "DS2490 USB 1-Wire adapter"; }

int32_t UsbDs2490Port::OpenSession(PortAddress port) {
  handle_ = 0;
  if (port != kUsbPort) return 0;
  lastHandle_ = lastHandle_ == std::numeric_limits<int32_t>::max() ? 1 : lastHandle_ + 1;
  handle_ = lastHandle_;
  if (StartAdapter()) SetProblem("");
  return handle_;
}

// Opens the adapter if need be and makes sure it is in step: one the
// previous session left trusted is used as it is, any other is reset. On
// failure the session has no adapter to talk to.
bool UsbDs2490Port::StartAdapter() {
  if (adapter_ && adapter_->Gone()) adapter_.reset();
  if (!adapter_) {
    auto adapter = std::make_unique<Adapter>(*library_, clock_, options_);
    std::string problem;
    const bool opened = adapter->Open(address_, problem);
    name_ = adapter->Name();
    if (!opened) {
      SetProblem(problem);
      return false;
    }
    adapter_ = std::move(adapter);
    // "usb:" on a machine with several adapters: say which one reads, so
    // that the operator lays the fob on the right one or names it.
    if (adapter_->Matching() > 1)
      problem_.Tell(std::to_string(adapter_->Matching()) + " DS2490 adapters found; reading on " +
                    name_ + " (usb:BUS-ADDRESS chooses another)");
    if (adapter_->Restart()) return true;
  } else if (adapter_->Trusted() || adapter_->Restart()) {
    return true;
  }
  const bool gone = adapter_->Gone();
  adapter_.reset();
  SetProblem(gone ? "the adapter was unplugged" : "the adapter does not answer");
  return false;
}

void UsbDs2490Port::SetProblem(std::string text) {
  if (!text.empty() && !name_.empty()) text = name_ + ": " + text;
  problem_.Set(std::move(text));
}

bool UsbDs2490Port::SessionUsable(int32_t session) const {
  return session > 0 && session == handle_ && adapter_ && adapter_->Trusted();
}

int16_t UsbDs2490Port::PreparePort(int32_t session) { return SessionUsable(session) ? 1 : 0; }

int16_t UsbDs2490Port::ReadRom(int32_t session) { return SessionUsable(session) ? 1 : -1; }

void UsbDs2490Port::NoteLoss() {
  if (!adapter_->Trusted())
    SetProblem(adapter_->Gone() ? "the adapter was unplugged"
                                : "an answer of the adapter was lost or garbled");
}

int16_t UsbDs2490Port::Reset(int32_t session) {
  if (!SessionUsable(session)) return -1;
  const int16_t result = adapter_->Reset();
  NoteLoss();
  if (adapter_->Trusted() && result < 0) SetProblem("the 1-Wire line is shorted");
  return result;
}

int16_t UsbDs2490Port::TouchByte(int32_t session, uint8_t byte) {
  if (!SessionUsable(session)) return -1;
  const int16_t result = adapter_->Touch(byte);
  NoteLoss();
  return result;
}

void UsbDs2490Port::TouchBlock(int32_t session, const uint8_t* sent, int16_t* seen, size_t count) {
  std::fill(seen, seen + count, int16_t{-1});
  for (size_t done = 0; done < count && SessionUsable(session);) {
    const size_t part = std::min<size_t>(count - done, kMaxBlock);
    uint8_t line[kMaxBlock];
    const bool moved = adapter_->TouchBlock(sent + done, line, static_cast<int>(part));
    NoteLoss();
    if (!moved) return;
    std::copy(line, line + part, seen + done);
    done += part;
  }
}

int16_t UsbDs2490Port::EndSession(int32_t session) {
  if (session <= 0 || session != handle_) return 0;
  handle_ = 0;
  return 1;
}

std::unique_ptr<OneWirePort> CreateUsbPort(std::string_view setting, clock::Clock& clock,
                                           UsbPortOptions options) {
  const std::optional<UsbAdapterAddress> address = ParseUsbSetting(setting);
  if (address) return std::make_unique<UsbDs2490Port>(*address, clock, std::move(options));
  if (!setting.starts_with("usb:")) return nullptr;
  // Meant for a USB adapter but not in a form this layer knows: no port, and
  // the operator learns what to write instead of only that a port is missing.
  ProblemNote("usb 1-Wire adapter: ", options.report)
      .Tell("\"" + std::string(setting) +
            "\" is not a USB port setting: write usb: (the adapter "
            "plugged in) or usb:BUS-ADDRESS with the numbers lsusb shows (Bus 001 Device 005 is "
            "usb:1-5)");
  return std::make_unique<NullPort>();
}

}  // namespace vintok::ibutton
