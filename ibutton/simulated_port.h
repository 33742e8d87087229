#pragma once

#include <optional>
#include <string>

#include "disk/file_system.h"
#include "ibutton/onewire_port.h"
#include "ibutton/simulated_bus.h"

namespace vintok::ibutton {

// The port of setting "sim:PATH": a 1-Wire reader on which the fob that the
// file at PATH describes is lying (see fob_file.h for the format). Used by the
// tests, the demo and rehearsals of an event without hardware.
//
// Every session start reads the file afresh, so replacing the file between
// two reads swaps the fob; without a readable, well-formed file nothing lies
// on the reader. Only the latest session is served: a call with any other
// handle, or after the session was ended, fails.
class SimulatedPort : public OneWirePort {
 public:
  // The default port this backend reports.
  static constexpr PortAddress kPort{1, 0};

  // The fob file is read from `files`, which must outlive the port.
  SimulatedPort(std::string fobPath, disk::FileSystem& files);

  // For the tests, which check which fob file a setting names.
  const std::string& FobPath() const { return fobPath_; }

  // Always kPort: the simulated reader is this machine's default port.
  std::optional<PortAddress> DefaultPort() override;
  // A short version text naming the fob file.
  std::string Version() override;
  // A handle counting up from 1 for kPort; 0 for any other port.
  int32_t OpenSession(PortAddress port) override;
  // 1 for the latest session, -1 for any other handle.
  int16_t PreparePort(int32_t session) override;
  // 1 for the latest session, -1 otherwise; the bus is left alone.
  int16_t ReadRom(int32_t session) override;
  // 1 when the fob answered with a presence pulse, 0 without a fob, -1 for a
  // handle that is not the latest session.
  int16_t Reset(int32_t session) override;
  // The byte seen on the line (0..255); -1 for a handle that is not the
  // latest session.
  int16_t TouchByte(int32_t session, uint8_t byte) override;
  // 1 when the latest session was ended, -1 for any other handle.
  int16_t EndSession(int32_t session) override;

 private:
  bool IsOpen(int32_t session) const;

  std::string fobPath_;
  disk::FileSystem& files_;
  int32_t lastHandle_ = 0;
  std::optional<SimulatedBus> bus_;  // set while the latest session is open
};

}  // namespace vintok::ibutton
