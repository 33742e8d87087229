#include "ibutton/simulated_port.h"

#include <limits>

#include "ibutton/fob_file.h"

namespace vintok::ibutton {

SimulatedPort::SimulatedPort(std::string fobPath, disk::FileSystem& files)
    : fobPath_(std::move(fobPath)), files_(files) {}

std::optional<PortAddress> SimulatedPort::DefaultPort() { return kPort; }

std::string SimulatedPort::Version() { return "simulated 1-Wire port 1.0 (" + fobPath_ + ")"; }

int32_t SimulatedPort::OpenSession(PortAddress port) {
  if (port != kPort) return 0;
  // Handles stay above 0 however many sessions a long event opens.
  lastHandle_ = lastHandle_ == std::numeric_limits<int32_t>::max() ? 1 : lastHandle_ + 1;
  // The fob may have been swapped since the last read: look at the file again.
  bus_.emplace(LoadFobFile(files_, fobPath_));
  return lastHandle_;
}

bool SimulatedPort::IsOpen(int32_t session) const {
  return bus_.has_value() && session == lastHandle_;
}

int16_t SimulatedPort::PreparePort(int32_t session) { return IsOpen(session) ? 1 : -1; }

int16_t SimulatedPort::ReadRom(int32_t session) { return IsOpen(session) ? 1 : -1; }

int16_t SimulatedPort::Reset(int32_t session) {
  if (!IsOpen(session)) return -1;
  return bus_->Reset() ? 1 : 0;
}

int16_t SimulatedPort::TouchByte(int32_t session, uint8_t byte) {
  if (!IsOpen(session)) return -1;
  return bus_->TouchByte(byte);
}

int16_t SimulatedPort::EndSession(int32_t session) {
  if (!IsOpen(session)) return -1;
  bus_.reset();
  return 1;
}

}  // namespace vintok::ibutton
