#pragma once

#include "ibutton/onewire_port.h"

namespace vintok::ibutton {

// The port of a machine without a configured 1-Wire reader: no default port,
// no session. The program ends at start-up with "Please set port first".
class NullPort : public OneWirePort {
 public:
  std::optional<PortAddress> DefaultPort() override;
  std::string Version() override;
  int32_t OpenSession(PortAddress port) override;
  int16_t PreparePort(int32_t session) override;
  int16_t ReadRom(int32_t session) override;
  int16_t Reset(int32_t session) override;
  int16_t TouchByte(int32_t session, uint8_t byte) override;
  int16_t EndSession(int32_t session) override;
};

}  // namespace vintok::ibutton
