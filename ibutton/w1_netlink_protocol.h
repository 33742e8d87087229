#pragma once

// The numbers of the kernel's w1 netlink connector protocol, as its w1
// netlink documentation gives them (the kernel does not export the header to
// user space). Linux only.

#include <cstdint>

namespace vintok::ibutton::w1 {

// enum w1_netlink_message_types
inline constexpr uint8_t kMasterCmd = 4;
inline constexpr uint8_t kListMasters = 6;
// enum w1_commands
inline constexpr uint8_t kCmdRead = 0;
inline constexpr uint8_t kCmdWrite = 1;
inline constexpr uint8_t kCmdTouch = 4;
inline constexpr uint8_t kCmdReset = 5;
// enum w1_cn_msg_flags
inline constexpr uint16_t kCnBundle = 1;

}  // namespace vintok::ibutton::w1
