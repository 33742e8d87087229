#include "fake_ds2490.h"

#include <link.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "ibutton/simulated_bus.h"

namespace vintok::testing {

using ibutton::SimulatedBus;

namespace {

// The DS2490 as its data sheet describes it, written down here on its own so
// that a misreading in the backend shows up as a disagreement.
//
// USB: vendor 04FA, product 2490; one configuration, interface 0 with four
// alternate settings, each with three endpoints: EP1 interrupt IN (state and
// result registers), EP2 bulk OUT (data to the 1-Wire), EP3 bulk IN (data
// from the 1-Wire). The settings differ in the EP1 polling interval (10 ms or
// 1 ms) and the bulk packet size (16 or 64 bytes).
constexpr uint16_t kVendor = 0x04FA;
constexpr uint16_t kProduct = 0x2490;
constexpr uint8_t kStatusEndpoint = 0x81;
constexpr uint8_t kDataOutEndpoint = 0x02;
constexpr uint8_t kDataInEndpoint = 0x83;
struct AlternateSetting {
  int pollMs;
  int bulkPacket;
};
constexpr AlternateSetting kAlternateSettings[] = {{10, 16}, {10, 64}, {1, 16}, {1, 64}};

// Vendor requests: bmRequestType 0x40 (host to device, vendor, device),
// bRequest the command type, wValue the command with its embedded bits,
// wIndex the parameters, wLength 0. A request not defined in the appendices
// is answered with a STALL.
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kControlCommand = 0x00;
constexpr uint8_t kCommunicationCommand = 0x01;
constexpr uint8_t kModeCommand = 0x02;

// Control commands (Appendix 1 and 4).
constexpr uint16_t kResetDevice = 0x0000;
constexpr uint16_t kStartExecution = 0x0001;
constexpr uint16_t kResumeExecution = 0x0002;
constexpr uint16_t kHaltWhenIdle = 0x0003;
constexpr uint16_t kHaltWhenDone = 0x0004;
constexpr uint16_t kFlushCommands = 0x0007;
constexpr uint16_t kFlushReceive = 0x0008;
constexpr uint16_t kFlushTransmit = 0x0009;

// Communication commands (Appendix 2): byte 1 of wValue carries the command
// and IM (bit 0, execute at once) and the command's own bit (SE, D, Z...
// bit 3); byte 2 carries RST (bit 0), ICP (bit 1), NTF (bit 2), F (bit 3),
// SPU (bit 4), DT (bit 5) and PST/PS/CIB (bit 6).
constexpr uint16_t kImmediate = 0x0001;
constexpr uint16_t kCommandBit = 0x0008;
constexpr uint16_t kResetFirst = 0x0100;
constexpr uint16_t kNoResult = 0x0200;  // ICP: part of a macro, no feedback
constexpr uint16_t kAlwaysNotify = 0x0400;
constexpr uint8_t kOneWireReset = 0x42;
constexpr uint8_t kBitIo = 0x20;  // the command's own bit is the bit to write
constexpr uint8_t kByteIo = 0x52;
constexpr uint8_t kMatchAccess = 0x64;
constexpr uint8_t kBlockIo = 0x74;
constexpr uint8_t kSearchAccess = 0xF4;  // the command's own bit is SM
// Defined in Appendix 2 but not modelled here: SET DURATION, PULSE, DO &
// RELEASE, SET PATH, WRITE SRAM PAGE, WRITE EPROM, READ CRC PROT PAGE, READ
// REDIRECT PAGE, and ERROR ESCAPE (a whole wValue of its own). The chip runs
// them; the stand-in takes them without touching the line and counts them.
constexpr uint8_t kUnmodelled[] = {0x12, 0x30, 0x92, 0xA2, 0xB2, 0xC4, 0xD4, 0xE4};
constexpr uint16_t kErrorEscape = 0x0601;
// READ STRAIGHT keeps its embedded bits in byte 1 (1 0 0 0 NTF ICP RST IM);
// byte 2 is the size of the preamble it writes before it reads.
constexpr uint8_t kReadStraightMask = 0xF0;
constexpr uint8_t kReadStraight = 0x80;
constexpr uint16_t kStraightNotify = 0x0008;
constexpr uint16_t kStraightNoResult = 0x0004;
constexpr uint16_t kStraightResetFirst = 0x0002;

// State registers (Table 16): offsets of the EP1 packet's first 16 bytes.
constexpr int kStateRegisters = 16;
constexpr int kRegisterSpeed = 0x01;
constexpr int kRegisterStatus = 0x08;
constexpr uint8_t kStatusIdle = 0x20;
constexpr int kRegisterCommandBuffer = 0x0B;
constexpr int kRegisterDataOut = 0x0C;
constexpr int kRegisterDataIn = 0x0D;
// Mode commands 0..7 set the registers 0x00 (both enable bits share it) to 0x06.
constexpr int kModeRegister[] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// Result register values (Table 18): bit 0 NRS no presence pulse after a
// reset, bit 1 SH short to ground, bit 7 EOS a search found fewer devices
// than asked for. 0xA5, a value no command result takes, says that a device
// arrived on the 1-Wire line.
constexpr uint8_t kResultNoPresence = 0x01;
constexpr uint8_t kResultShorted = 0x02;
constexpr uint8_t kResultEndOfSearch = 0x80;
constexpr uint8_t kDeviceDetect = 0xA5;
constexpr int kMaxResults = 16;
constexpr size_t kFifoBytes = 128;

// Regular speed (Table 6, Figure 7): 65 us time slots; a reset with its
// presence detect window takes about a millisecond.
constexpr double kSlotSeconds = 65e-6;
constexpr double kResetSeconds = 1.0e-3;
constexpr int kSearchSlots = 64 * 3;  // a bit, its complement, the master's choice

enum class Kind {
  Undefined,
  Reset,
  BitIo,
  ByteIo,
  MatchAccess,
  BlockIo,
  ReadStraight,
  SearchAccess,
  Unmodelled
};

Kind KindOf(uint16_t value) {
  const uint8_t low = static_cast<uint8_t>(value & 0xFF);
  if ((low & kReadStraightMask) == kReadStraight) return Kind::ReadStraight;
  if (value == kErrorEscape) return Kind::Unmodelled;
  const uint8_t command = static_cast<uint8_t>(low & ~(kImmediate | kCommandBit));
  switch (command) {
    case kOneWireReset:
      return Kind::Reset;
    case kBitIo:
      return Kind::BitIo;
    case kByteIo:
      return Kind::ByteIo;
    case kMatchAccess:
      return Kind::MatchAccess;
    case kBlockIo:
      return Kind::BlockIo;
    case kSearchAccess:
      return Kind::SearchAccess;
    default:
      return std::find(std::begin(kUnmodelled), std::end(kUnmodelled), command) !=
                     std::end(kUnmodelled)
                 ? Kind::Unmodelled
                 : Kind::Undefined;
  }
}

using Clock = std::chrono::steady_clock;

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

std::vector<uint8_t> Descriptors() {
  std::vector<uint8_t> d = {18,
                            1,
                            0x10,
                            0x01,
                            0xFF,
                            0,
                            0,
                            8,
                            kVendor & 0xFF,
                            kVendor >> 8,
                            kProduct & 0xFF,
                            kProduct >> 8,
                            0x00,
                            0x01,
                            0,
                            0,
                            0,
                            1};
  const int total = 9 + 4 * (9 + 3 * 7);
  const std::vector<uint8_t> config = {9, 2, total & 0xFF, total >> 8, 1, 1, 0, 0x80, 50};
  d.insert(d.end(), config.begin(), config.end());
  for (uint8_t alt = 0; alt < 4; ++alt) {
    const AlternateSetting& s = kAlternateSettings[alt];
    const uint8_t packet = static_cast<uint8_t>(s.bulkPacket);
    const std::vector<uint8_t> iface = {9,
                                        4,
                                        0,
                                        alt,
                                        3,
                                        0xFF,
                                        0,
                                        0,
                                        0,
                                        7,
                                        5,
                                        kStatusEndpoint,
                                        3,
                                        0x20,
                                        0,
                                        static_cast<uint8_t>(s.pollMs),
                                        7,
                                        5,
                                        kDataOutEndpoint,
                                        2,
                                        packet,
                                        0,
                                        0,
                                        7,
                                        5,
                                        kDataInEndpoint,
                                        2,
                                        packet,
                                        0,
                                        0};
    d.insert(d.end(), iface.begin(), iface.end());
  }
  return d;
}

}  // namespace

void PreloadUmockdev(char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::strstr(preload, "libumockdev-preload")) return;
  // A sanitizer runtime insists on coming first in the list of libraries,
  // under the name the loader gave it.
  std::string list;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* names) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("/libasan.so") != std::string::npos ||
            name.find("/libubsan.so") != std::string::npos)
          *static_cast<std::string*>(names) += name + ":";
        return 0;
      },
      &list);
  list += "libumockdev-preload.so.0";
  if (preload && *preload) list += std::string(":") + preload;
  ::setenv("LD_PRELOAD", list.c_str(), 1);
  ::execv("/proc/self/exe", argv);
  std::perror("re-running the test with libumockdev-preload");
  std::exit(2);
}

class FakeDs2490::Device {
 public:
  explicit Device(Options options)
      : options_(std::move(options)), bus_(options_.fob), fobPresent_(options_.fob.has_value()) {
    testbed_ = umockdev_testbed_new();
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&Device::OnIoctl), this);
    std::lock_guard lock(mutex_);
    PlugIn();
  }

  ~Device() {
    g_object_unref(handler_);
    g_object_unref(testbed_);
    for (Urb& urb : pending_) Release(urb);
  }

  int Address() {
    std::lock_guard lock(mutex_);
    return address_;
  }

  void QueueFault(Fault fault, int skip) {
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, skip});
  }

  void Unplug() {
    std::lock_guard lock(mutex_);
    PullOut();
  }

  void Replug() {
    std::lock_guard lock(mutex_);
    if (plugged_) PullOut();
    PlugIn();
  }

  void ClaimElsewhere(bool claimed) {
    std::lock_guard lock(mutex_);
    claimedElsewhere_ = claimed;
  }

  void SetFob(std::optional<FobImage> fob) {
    std::lock_guard lock(mutex_);
    // A fob laid on the reader announces itself with a presence pulse,
    // which the chip reports with the device-detect byte.
    if (fob && !fobPresent_) Result(kDeviceDetect);
    fobPresent_ = fob.has_value();
    bus_ = SimulatedBus(std::move(fob));
  }

  void ShortLine(bool shorted) {
    std::lock_guard lock(mutex_);
    shorted_ = shorted;
  }

  Report Snapshot() {
    std::lock_guard lock(mutex_);
    Report r = report_;
    r.kernelDriverBound = driverBound_;
    r.interfaceClaimed = claimed_;
    return r;
  }

 private:
  struct Urb {
    UMockdevIoctlData* header;  // the struct usbdevfs_urb
    UMockdevIoctlData* buffer;
    uint8_t type;
    uint8_t endpoint;
    Clock::time_point ready;
    int status = 0;               // set for URBs settled at submission
    std::vector<uint8_t> answer;  // control and settled IN data
    bool settled = false;         // answer and status are final
    bool silent = false;          // never answered
  };

  struct Entry {
    uint8_t value;
    Clock::time_point visible;
  };

  struct Command {
    uint16_t value;
    uint16_t index;
    size_t taken = 0;      // EP2 bytes it has written so far
    bool started = false;  // its reset and command byte are done
  };

  struct QueuedFault {
    Fault fault;
    int skip;
  };

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<Device*>(self)->Handle(client);
  }

  void PlugIn() {
    address_ = nextAddress_;
    nextAddress_ += 1 + options_.twins;
    for (int node = address_; node <= address_ + options_.twins; ++node) AddNode(node);
    plugged_ = true;
    driverBound_ = options_.kernelDriverBound;
    claimed_ = false;
    PowerOn();
    alternate_ = 0;
  }

  // The sysfs entry and device node of an adapter at `address` on bus 1.
  void AddNode(int address) {
    const std::string devnode = "/dev/bus/usb/001/" + Three(address);
    const std::string sysfs = "/devices/dsusb/1-" + std::to_string(address);
    umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), handler_, nullptr);
    const std::string description = "P: " + sysfs + "\nN: bus/usb/001/" + Three(address) +
                                    "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=001\n"
                                    "E: DEVNUM=" +
                                    Three(address) + "\nE: DEVNAME=" + devnode +
                                    "\nA: busnum=1\\n\nA: devnum=" + std::to_string(address) +
                                    "\\n\nA: bConfigurationValue=1\\n\nA: speed=12\\n\n"
                                    "H: descriptors=" +
                                    Hex(Descriptors()) + "\n";
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), nullptr))
      throw std::runtime_error("umockdev refused the DS2490's sysfs entry");
    // The kernel announces a device plugged in, and a program that watches
    // for hot-plug (libusb does) sees it without looking at sysfs again.
    umockdev_testbed_uevent(testbed_, ("/sys" + sysfs).c_str(), "add");
  }

  void PullOut() {
    plugged_ = false;
    claimed_ = false;
    for (int node = address_; node <= address_ + options_.twins; ++node) {
      const std::string sysfs = "/sys/devices/dsusb/1-" + std::to_string(node);
      umockdev_testbed_uevent(testbed_, sysfs.c_str(), "remove");
      umockdev_testbed_remove_device(testbed_, sysfs.c_str());
    }
  }

  void PowerOn() {
    registers_.fill(0);
    registers_[0x02] = 0x20;  // strong pullup 512 ms
    registers_[0x03] = 0x40;  // programming pulse 512 us
    dataOut_.clear();
    dataIn_.clear();
    results_.clear();
    commands_.clear();
    executing_ = false;
    busyUntil_ = Clock::now();
    neverIdle_ = false;
    // The alternate setting is the host's choice (SET_INTERFACE): the
    // chip's own reset leaves it; only plugging in and a USB reset bring
    // back setting 0.
  }

  static std::string Three(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
  }

  void Release(Urb& urb) {
    umockdev_ioctl_data_unref(urb.buffer);
    umockdev_ioctl_data_unref(urb.header);
  }

  gboolean Handle(UMockdevIoctlClient* client) {
    std::unique_lock lock(mutex_);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // A node of the adapter as plugged in now; one of an earlier plugging is gone.
    const std::string devnode = umockdev_ioctl_client_get_devnode(client);
    bool ours = false;
    for (int node = address_; node <= address_ + options_.twins; ++node)
      ours = ours || devnode == "/dev/bus/usb/001/" + Three(node);
    if (!plugged_ || !ours) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return TRUE;
    }
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
        *reinterpret_cast<uint32_t*>(caps->data) =
            USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        umockdev_ioctl_data_unref(caps);
        return Complete(client, 0);
      }
      case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData* query =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
        auto* driver = reinterpret_cast<usbdevfs_getdriver*>(query->data);
        // A program holding the interface through usbfs shows as its driver.
        const bool held = claimed_ || claimedElsewhere_;
        if (driverBound_ || held)
          std::snprintf(driver->driver, sizeof driver->driver, driverBound_ ? "ds2490" : "usbfs");
        umockdev_ioctl_data_unref(query);
        return driverBound_ || held ? Complete(client, 0) : Fail(client, ENODATA);
      }
      case USBDEVFS_IOCTL: {
        UMockdevIoctlData* call =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
        const int code = reinterpret_cast<usbdevfs_ioctl*>(call->data)->ioctl_code;
        umockdev_ioctl_data_unref(call);
        if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
          if (!driverBound_) return Fail(client, ENODATA);
          if (options_.detachRefused) return Fail(client, EPERM);
          driverBound_ = false;
          ++report_.detaches;
          return Complete(client, 0);
        }
        if (code == static_cast<int>(USBDEVFS_CONNECT)) {
          if (claimed_) return Fail(client, EBUSY);
          driverBound_ = true;
          ++report_.reattaches;
          return Complete(client, 0);
        }
        return Fail(client, ENOTTY);
      }
      case USBDEVFS_CLAIMINTERFACE: {
        if (driverBound_ || claimed_ || claimedElsewhere_) return Fail(client, EBUSY);
        claimed_ = true;
        return Complete(client, 0);
      }
      case USBDEVFS_RELEASEINTERFACE:
        claimed_ = false;
        return Complete(client, 0);
      case USBDEVFS_SETINTERFACE: {
        UMockdevIoctlData* set =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_setinterface), nullptr);
        const unsigned alt = reinterpret_cast<usbdevfs_setinterface*>(set->data)->altsetting;
        umockdev_ioctl_data_unref(set);
        if (alt >= 4) return Fail(client, EINVAL);
        alternate_ = static_cast<int>(alt);
        return Complete(client, 0);
      }
      case USBDEVFS_CLEAR_HALT:
      case USBDEVFS_RESETEP:
        return Complete(client, 0);
      case USBDEVFS_RESET:
        PowerOn();
        alternate_ = 0;
        return Complete(client, 0);
      case USBDEVFS_SUBMITURB:
        return Submit(client, arg);
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        return Reap(client, arg, lock);
      case USBDEVFS_DISCARDURB:
        return Discard(client, arg);
      default:
        return Fail(client, ENOTTY);
    }
  }

  gboolean Complete(UMockdevIoctlClient* client, long result) {
    umockdev_ioctl_client_complete(client, result, 0);
    return TRUE;
  }
  gboolean Fail(UMockdevIoctlClient* client, int error) {
    umockdev_ioctl_client_complete(client, -1, error);
    return TRUE;
  }

  std::optional<Fault> NextFault() {
    if (faults_.empty()) return std::nullopt;
    if (faults_.front().skip > 0) {
      --faults_.front().skip;
      return std::nullopt;
    }
    const Fault fault = faults_.front().fault;
    faults_.pop_front();
    return fault;
  }

  gboolean Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    Urb urb{};
    urb.header = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto* header = reinterpret_cast<usbdevfs_urb*>(urb.header->data);
    urb.buffer = umockdev_ioctl_data_resolve(urb.header, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(header->buffer_length), nullptr);
    urb.type = header->type;
    urb.endpoint = header->endpoint;
    urb.ready = Clock::now() + options_.turnaround;

    if (report_.transfersSinceFault >= 0) ++report_.transfersSinceFault;
    const std::optional<Fault> fault = NextFault();
    if (fault && fault != Fault::ShortStatus && fault != Fault::ExtraData)
      report_.transfersSinceFault = 0;
    if (fault == Fault::Unplug) {
      Release(urb);
      PullOut();
      return Fail(client, ENODEV);
    }
    if (fault == Fault::Stall) {
      ++report_.stalls;
      Settle(urb, -EPIPE, {});
    } else if (fault == Fault::Silent) {
      urb.silent = true;
    } else if (fault == Fault::NeverIdle) {
      neverIdle_ = true;
    } else if (fault == Fault::ShortStatus) {
      garbleStatus_ = true;  // the next status packet
    } else if (fault == Fault::ExtraData) {
      garbleData_ = true;  // the next data from EP3
    }

    if (!urb.settled && !urb.silent) {
      if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        Control(urb);
      } else if (urb.endpoint == kDataOutEndpoint && urb.type == USBDEVFS_URB_TYPE_BULK) {
        ++report_.bulkOut;
        const gsize length = static_cast<gsize>(header->buffer_length);
        for (gsize i = 0; i < length && dataOut_.size() < kFifoBytes; ++i)
          dataOut_.push_back(urb.buffer->data[i]);
        // A command that waits for its data goes on as the data comes.
        if (executing_) RunCommands();
        Settle(urb, 0, {});
        urb.answer.resize(length);  // all taken
      } else if (urb.endpoint == kDataInEndpoint && urb.type == USBDEVFS_URB_TYPE_BULK) {
        ++report_.bulkIn;
      } else if (urb.endpoint == kStatusEndpoint && urb.type == USBDEVFS_URB_TYPE_INTERRUPT) {
        ++report_.statusReads;
        if (options_.realTime)
          urb.ready += std::chrono::milliseconds(kAlternateSettings[alternate_].pollMs);
      } else {
        ++report_.stalls;
        Settle(urb, -EPIPE, {});
      }
    }
    pending_.push_back(urb);
    return Complete(client, 0);
  }

  void Settle(Urb& urb, int status, std::vector<uint8_t> answer) {
    urb.settled = true;
    urb.status = status;
    urb.answer = std::move(answer);
  }

  // A control transfer's setup packet, handled when it arrives.
  void Control(Urb& urb) {
    const uint8_t* setup = urb.buffer->data;
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    const uint16_t index = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    const uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    bool known = requestType == kVendorOut && length == 0;
    if (known) {
      ++report_.controlRequests;
      if (request == kControlCommand)
        known = ControlCommand(value);
      else if (request == kCommunicationCommand)
        known = CommunicationCommand(value, index);
      else if (request == kModeCommand)
        known = ModeCommand(value, index);
      else
        known = false;
    }
    if (!known) ++report_.stalls;
    Settle(urb, known ? 0 : -EPIPE, std::vector<uint8_t>(8));  // setup bytes count as sent
  }

  bool ControlCommand(uint16_t value) {
    switch (value) {
      case kResetDevice:
        PowerOn();
        return true;
      case kStartExecution:
      case kResumeExecution:
        RunCommands();
        return true;
      case kHaltWhenIdle:
      case kHaltWhenDone:
        return true;
      case kFlushCommands:
        commands_.clear();
        executing_ = false;
        return true;
      case kFlushReceive:
        dataIn_.clear();
        return true;
      case kFlushTransmit:
        dataOut_.clear();
        return true;
      default:
        return false;
    }
  }

  bool ModeCommand(uint16_t value, uint16_t index) {
    if (value > 7) return false;
    registers_[kModeRegister[value]] = static_cast<uint8_t>(index);
    return true;
  }

  bool CommunicationCommand(uint16_t value, uint16_t index) {
    if (KindOf(value) == Kind::Undefined) return false;
    if (commands_.size() >= 8) return false;  // 16-byte command FIFO
    commands_.push_back({value, index});
    if (value & kImmediate) RunCommands();
    return true;
  }

  // Runs the commands in the FIFO in order. One that needs more EP2 data
  // than has come waits for it, and the later ones wait behind it.
  void RunCommands() {
    executing_ = true;
    while (!commands_.empty()) {
      if (!Step(commands_.front())) return;
      commands_.pop_front();
    }
    executing_ = false;
  }

  void Spend(double seconds) {
    report_.lineSeconds += seconds;
    if (options_.realTime)
      busyUntil_ = std::max(busyUntil_, Clock::now()) + std::chrono::duration_cast<Clock::duration>(
                                                            std::chrono::duration<double>(seconds));
  }

  void Result(uint8_t value) {
    if (results_.size() < kMaxResults) results_.push_back({value, busyUntil_});
  }

  void Data(uint8_t value) {
    if (dataIn_.size() < kFifoBytes) dataIn_.push_back({value, busyUntil_});
  }

  // A command's result register entry: an error whenever ICP is clear, a
  // 0x00 only when NTF asks for one.
  void Feedback(uint8_t error, bool noResult, bool notify) {
    if (noResult) return;
    if (error != 0)
      Result(error);
    else if (notify)
      Result(0x00);
  }

  // True when a device answered with a presence pulse.
  bool LineReset() {
    ++report_.lineResets;
    Spend(kResetSeconds);
    lastResetShorted_ = shorted_;
    if (shorted_) return false;
    return bus_.Reset();
  }

  uint8_t ResetError(bool presence) const {
    if (lastResetShorted_) return kResultShorted;
    return presence ? 0 : kResultNoPresence;
  }

  uint8_t Touch(uint8_t sent) {
    report_.lineBytes.push_back(sent);
    Spend(8 * kSlotSeconds);
    // A line held to ground reads zeros whatever is written.
    return shorted_ ? 0x00 : bus_.TouchByte(sent);
  }

  // Writes what has come into EP2 until `total` bytes of the command went,
  // putting what the line showed into EP3 when `keep`. False: it waits.
  bool TouchFromFifo(Command& command, size_t total, bool keep) {
    while (command.taken < total) {
      if (dataOut_.empty()) return false;
      const uint8_t seen = Touch(dataOut_.front());
      dataOut_.pop_front();
      ++command.taken;
      if (keep) Data(seen);
    }
    return true;
  }

  // One step of the command at the head of the FIFO; false while it waits
  // for EP2 data.
  bool Step(Command& command) {
    const uint16_t value = command.value;
    const uint16_t index = command.index;
    const bool noResult = (value & kNoResult) != 0;
    const bool notify = (value & kAlwaysNotify) != 0;
    switch (KindOf(value)) {
      case Kind::Reset: {
        if (value & kCommandBit) registers_[kRegisterSpeed] = static_cast<uint8_t>(index & 0x0F);
        Feedback(ResetError(LineReset()), noResult, notify);
        return true;
      }
      case Kind::BitIo: {
        const uint8_t bit = (value & kCommandBit) ? 1 : 0;
        report_.lineBits.push_back(bit);
        Spend(kSlotSeconds);
        if (!noResult) Data(shorted_ ? 0 : bit);  // nobody drives a single slot here
        Feedback(0, noResult, notify);
        return true;
      }
      case Kind::ByteIo: {
        const uint8_t seen = Touch(static_cast<uint8_t>(index & 0xFF));
        if (!noResult) Data(seen);
        Feedback(0, noResult, notify);
        return true;
      }
      case Kind::BlockIo: {
        if (!command.started && (value & kResetFirst)) LineReset();
        command.started = true;
        if (!TouchFromFifo(command, index, true)) return false;
        Feedback(0, noResult, notify);
        return true;
      }
      case Kind::MatchAccess: {
        // The match command byte, then the ROM ID from EP2.
        if (!command.started) {
          if (value & kResetFirst) LineReset();
          Touch(static_cast<uint8_t>(index & 0xFF));
          command.started = true;
        }
        if (!TouchFromFifo(command, fob::kRegistrationBytes, false)) return false;
        Feedback(0, noResult, notify);
        return true;
      }
      case Kind::ReadStraight: {
        if (!command.started && (value & kStraightResetFirst)) LineReset();
        command.started = true;
        if (!TouchFromFifo(command, value >> 8, false)) return false;
        for (uint16_t i = 0; i < index; ++i) Data(Touch(0xFF));
        Feedback(0, (value & kStraightNoResult) != 0, (value & kStraightNotify) != 0);
        return true;
      }
      case Kind::SearchAccess:
        return Search(command);
      case Kind::Unmodelled:
        ++report_.unmodelledCommands;
        return true;
      case Kind::Undefined:
        break;
    }
    return true;
  }

  // SEARCH ACCESS: EP2 brings the 8-byte ROM ID to start from; with one fob
  // on the line every start leads to it. With SM the found ROM IDs go to
  // EP3 and EOS says fewer were found than wIndex byte 2 asked for; without
  // SM the found device is left addressed and its ROM ID goes to EP3. RTS
  // changes nothing with one device on the line.
  bool Search(Command& command) {
    const uint16_t value = command.value;
    if (dataOut_.size() < fob::kRegistrationBytes) return false;
    dataOut_.erase(dataOut_.begin(), dataOut_.begin() + fob::kRegistrationBytes);
    const bool noResult = (value & kNoResult) != 0;
    const bool presence = (value & kResetFirst) ? LineReset() : !lastResetShorted_;
    report_.lineBytes.push_back(static_cast<uint8_t>(command.index & 0xFF));
    Spend((8 + kSearchSlots) * kSlotSeconds);
    std::optional<std::array<uint8_t, fob::kRegistrationBytes>> found;
    if (presence && !shorted_) found = bus_.SearchRom();
    if (!found) {
      Feedback((value & kResetFirst) ? ResetError(false) : kResultNoPresence, noResult, false);
      return true;
    }
    for (uint8_t b : *found) Data(b);
    const int wanted = command.index >> 8;
    const bool searchOnly = (value & kCommandBit) != 0;
    Feedback(searchOnly && wanted > 1 ? kResultEndOfSearch : 0, noResult,
             (value & kAlwaysNotify) != 0);
    return true;
  }

  bool Idle(Clock::time_point now) const {
    return !neverIdle_ && commands_.empty() && now >= busyUntil_;
  }

  // Whether an IN transfer can be answered now, and its answer.
  bool Answer(Urb& urb, Clock::time_point now) {
    if (urb.settled) return now >= urb.ready;
    if (urb.silent || now < urb.ready) return false;
    auto* header = reinterpret_cast<usbdevfs_urb*>(urb.header->data);
    const size_t room = static_cast<size_t>(header->buffer_length);
    if (urb.endpoint == kStatusEndpoint) {
      std::vector<uint8_t> packet(registers_.begin(), registers_.end());
      packet[kRegisterStatus] = Idle(now) ? kStatusIdle : 0;
      packet[kRegisterCommandBuffer] = static_cast<uint8_t>(commands_.size() * 2);
      packet[kRegisterDataOut] = static_cast<uint8_t>(dataOut_.size());
      packet[kRegisterDataIn] = static_cast<uint8_t>(std::count_if(
          dataIn_.begin(), dataIn_.end(), [&](const Entry& e) { return e.visible <= now; }));
      while (!results_.empty() && results_.front().visible <= now && packet.size() < room) {
        packet.push_back(results_.front().value);
        results_.pop_front();
      }
      if (std::exchange(garbleStatus_, false)) {
        packet.resize(7);
        report_.transfersSinceFault = 0;
      }
      packet.resize(std::min(packet.size(), room));
      Settle(urb, 0, std::move(packet));
      return true;
    }
    // EP3: the device NAKs until the 1-Wire side has put data in the FIFO.
    if (neverIdle_) return false;
    std::vector<uint8_t> data;
    const size_t packet = static_cast<size_t>(kAlternateSettings[alternate_].bulkPacket);
    while (!dataIn_.empty() && dataIn_.front().visible <= now && data.size() < room) {
      data.push_back(dataIn_.front().value);
      dataIn_.pop_front();
      if (data.size() % packet == 0 && (dataIn_.empty() || dataIn_.front().visible > now)) break;
    }
    if (data.empty()) return false;
    if (data.size() < room && std::exchange(garbleData_, false)) {
      data.push_back(0x5A);
      report_.transfersSinceFault = 0;
    }
    Settle(urb, 0, std::move(data));
    return true;
  }

  // When the next pending transfer may be answerable, at most a millisecond
  // from now.
  Clock::time_point NextChange(Clock::time_point now) const {
    Clock::time_point next = now + std::chrono::milliseconds(1);
    const auto consider = [&](Clock::time_point t) {
      if (t > now) next = std::min(next, t);
    };
    for (const Urb& urb : pending_) consider(urb.ready);
    if (!dataIn_.empty()) consider(dataIn_.front().visible);
    consider(busyUntil_);
    return next;
  }

  // libusb polls the device node, which umockdev always reports ready, and
  // then reaps without waiting. Rather than let it spin, a reap that finds
  // nothing answerable waits until something may be (at most a millisecond)
  // and looks once more.
  gboolean Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg,
                std::unique_lock<std::mutex>& lock) {
    for (int look = 0; look < 2; ++look) {
      if (look > 0) {
        if (pending_.empty()) break;
        const Clock::time_point next = NextChange(Clock::now());
        lock.unlock();
        std::this_thread::sleep_until(next);
        lock.lock();
        if (!plugged_) return Fail(client, ENODEV);
      }
      if (TryReap(client, arg)) return TRUE;
    }
    return Fail(client, EAGAIN);
  }

  bool TryReap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    const Clock::time_point now = Clock::now();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (!Answer(*it, now)) continue;
      Urb urb = *it;
      pending_.erase(it);
      auto* header = reinterpret_cast<usbdevfs_urb*>(urb.header->data);
      header->status = urb.status;
      const size_t length = std::min(urb.answer.size(), static_cast<size_t>(header->buffer_length));
      const bool in = (urb.endpoint & 0x80) != 0 && urb.type != USBDEVFS_URB_TYPE_CONTROL;
      if (in && length > 0) std::memcpy(header->buffer, urb.answer.data(), length);
      header->actual_length = urb.type == USBDEVFS_URB_TYPE_CONTROL ? 0 : static_cast<int>(length);
      UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
      umockdev_ioctl_data_set_ptr(pointer, 0, urb.header);
      umockdev_ioctl_data_unref(pointer);
      Release(urb);
      return Complete(client, 0);
    }
    return false;
  }

  gboolean Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    const gulong address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
    for (Urb& urb : pending_) {
      if (urb.header->client_addr != address) continue;
      urb.silent = false;
      Settle(urb, -ENOENT, {});
      urb.ready = Clock::now();
      return Complete(client, 0);
    }
    return Fail(client, EINVAL);
  }

  Options options_;
  std::mutex mutex_;
  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  SimulatedBus bus_;
  Report report_;
  int address_ = 0;
  int nextAddress_ = 5;
  bool plugged_ = false;
  bool driverBound_ = false;
  bool claimed_ = false;
  bool claimedElsewhere_ = false;
  bool neverIdle_ = false;
  bool garbleStatus_ = false;
  bool garbleData_ = false;
  int alternate_ = 0;
  std::array<uint8_t, kStateRegisters> registers_{};
  std::deque<uint8_t> dataOut_;
  std::deque<Entry> dataIn_;
  std::deque<Entry> results_;
  std::deque<Command> commands_;
  bool executing_ = false;  // a START or an IM command set the FIFO going
  bool shorted_ = false;
  bool lastResetShorted_ = false;
  bool fobPresent_ = false;
  Clock::time_point busyUntil_{};
  std::deque<QueuedFault> faults_;
  std::vector<Urb> pending_;
};

FakeDs2490::FakeDs2490(Options options) : device_(std::make_unique<Device>(std::move(options))) {}
FakeDs2490::~FakeDs2490() = default;

std::string FakeDs2490::Setting() const {
  return "usb:" + std::to_string(Bus()) + "-" + std::to_string(Address());
}
int FakeDs2490::Address() const { return device_->Address(); }
void FakeDs2490::QueueFault(Fault fault, int transfersToSkip) {
  device_->QueueFault(fault, transfersToSkip);
}
void FakeDs2490::Unplug() { device_->Unplug(); }
void FakeDs2490::Replug() { device_->Replug(); }
void FakeDs2490::ClaimElsewhere(bool claimed) { device_->ClaimElsewhere(claimed); }
void FakeDs2490::SetFob(std::optional<FobImage> fob) { device_->SetFob(std::move(fob)); }
void FakeDs2490::ShortLine(bool shorted) { device_->ShortLine(shorted); }
FakeDs2490::Report FakeDs2490::Snapshot() { return device_->Snapshot(); }

}  // namespace vintok::testing
