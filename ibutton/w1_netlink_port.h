#pragma once

// The Linux kernel's 1-Wire bus masters (DS2490 USB adapter, DS2482 I2C
// bridge, w1-gpio, ...) reached through the w1 netlink connector. Linux only:
// this file is not part of other builds.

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

namespace vintok::ibutton {

// How the backend reaches the kernel. The defaults talk to the real kernel; a
// test puts a stand-in at the other end.
struct W1NetlinkOptions {
  // Netlink port id the requests go to. The kernel is 0; a stand-in binds its
  // own NETLINK_CONNECTOR socket and gives its port id here. Replies from any
  // other netlink sender are ignored.
  uint32_t kernelPortId = 0;

  // Longest wait for one request and its replies. A reply that has not come
  // by then counts as lost and the call fails.
  std::chrono::milliseconds exchangeTimeout{1000};

  // Opens the datagram socket the backend talks through and returns its
  // descriptor (the backend closes it), or -1. Empty: a NETLINK_CONNECTOR
  // socket bound to a port id the kernel picks. A test may return one end of
  // an AF_UNIX socket pair carrying the same datagrams; a socket that is not a
  // netlink socket is used as connected (no address on send or receive).
  std::function<int()> openSocket;

  // Ask the kernel to bundle the replies of a request into one datagram
  // (W1_CN_BUNDLE). Older kernels reject the flag, so it is off by default.
  bool bundleReplies = false;

  // Send bytes other than 0xFF as a byte write and return the byte sent,
  // instead of a touch. Faster on masters where the kernel touches bit by bit
  // (the DS2490), but then a device pulling the line low during that byte goes
  // unseen. The reader only sends command and address bytes that way.
  bool writeInsteadOfTouch = false;
};

// The bus master a setting names: "w1" (the lowest-numbered master the kernel
// lists) or "w1:N" (master N, as in /sys/bus/w1/devices/w1_bus_masterN,
// N from 1 to 32767). Anything else is no w1 setting: nullopt.
struct W1MasterSetting {
  std::optional<uint32_t> masterId;  // empty: the lowest-numbered master
};
std::optional<W1MasterSetting> ParseW1Setting(std::string_view setting);

// Port type reported by DefaultPort for a w1 bus master; the port number is
// the master's id.
inline constexpr int16_t kW1PortType = 6;

// A OneWirePort over the w1 netlink connector:
//   DefaultPort   lists the masters (W1_LIST_MASTERS): the chosen master's id
//                 when it is listed; nullopt when the list fails, is empty, or
//                 lacks the master the setting names
//   OpenSession   opens a fresh socket; a handle above 0, or 0 when no socket
//                 can be opened. Only the latest session is live: opening one
//                 ends the one before.
//   PreparePort   1 when the master answers a bus reset, 0 otherwise
//   Reset         W1_CMD_RESET: 1 presence seen (or a master that cannot
//                 tell, such as the DS2490), 0 no presence, negative on failure
//   TouchByte     0xFF: a one-byte W1_CMD_READ; other bytes: a one-byte
//                 W1_CMD_TOUCH (see writeInsteadOfTouch). The byte on the
//                 line, or negative on failure.
//   TouchBlock    the same with all the bytes in one netlink message: a
//                 W1_CMD_READ when they are all 0xFF, else a W1_CMD_TOUCH.
// Once an exchange of a session is lost (timeout, socket failure, master
// gone), every later call of that session fails at once: a master unplugged
// mid-read costs one timeout, not one per byte. The next session tries anew.
class W1NetlinkPort : public OneWirePort {
 public:
  // The exchange timeout and the wait for the socket run on `clock`, which
  // must outlive the backend. (A test gives a clock whose time passes only
  // while the stand-in kernel has nothing more to send.)
  W1NetlinkPort(W1MasterSetting setting, clock::Clock& clock, W1NetlinkOptions options);
  ~W1NetlinkPort() override;
  W1NetlinkPort(const W1NetlinkPort&) = delete;
  W1NetlinkPort& operator=(const W1NetlinkPort&) = delete;

  // The ids of the bus masters the kernel lists (W1_LIST_MASTERS), lowest
  // first; nullopt when the list cannot be had (no connector, no permission).
  static std::optional<std::vector<uint32_t>> ListMasters(clock::Clock& clock,
                                                          const W1NetlinkOptions& options);

  std::optional<PortAddress> DefaultPort() override;
  std::string Version() override;
  int32_t OpenSession(PortAddress port) override;
  int16_t PreparePort(int32_t session) override;
  int16_t ReadRom(int32_t session) override;
  int16_t Reset(int32_t session) override;
  int16_t TouchByte(int32_t session, uint8_t byte) override;
  void TouchBlock(int32_t session, const uint8_t* sent, int16_t* seen, size_t count) override;
  int16_t EndSession(int32_t session) override;

 private:
  // One W1_CMD_READ, _TOUCH or _WRITE for the bytes; every result negative
  // when it fails.
  void Touch(int32_t session, const uint8_t* sent, int16_t* seen, size_t count);
  class Channel;

  bool SessionUsable(int32_t session) const;

  W1MasterSetting setting_;
  clock::Clock& clock_;
  W1NetlinkOptions options_;
  std::unique_ptr<Channel> session_;  // the live session's socket, if any
  int32_t handle_ = 0;                // handle of the live session, 0 when none
  uint32_t masterId_ = 0;             // master the live session works on
  int32_t lastHandle_ = 0;
  bool broken_ = false;  // an exchange of the live session was lost
  // The latest reset saw no presence pulse: nothing on the line may then pull
  // a bit low.
  bool lineEmpty_ = false;
};

// The backend for a "w1" or "w1:N" setting; nullptr for any other setting.
std::unique_ptr<OneWirePort> CreateW1NetlinkPort(std::string_view setting, clock::Clock& clock,
                                                 W1NetlinkOptions options = {});

}  // namespace vintok::ibutton
