#include "ibutton/null_port.h"

namespace vintok::ibutton {

std::optional<PortAddress> NullPort::DefaultPort() { return std::nullopt; }
std::string NullPort::Version() { return "no 1-Wire port"; }
int32_t NullPort::OpenSession(PortAddress) { return 0; }
int16_t NullPort::PreparePort(int32_t) { return 0; }
int16_t NullPort::ReadRom(int32_t) { return -1; }
int16_t NullPort::Reset(int32_t) { return -1; }
int16_t NullPort::TouchByte(int32_t, uint8_t) { return -1; }
int16_t NullPort::EndSession(int32_t) { return 0; }

}  // namespace vintok::ibutton
