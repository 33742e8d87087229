// A second program on a serial 1-Wire port, for the test that two programs
// cannot share one adapter: starts a session on the port named in argv[1],
// prints what the backend reports and the setup result, and exits 0 only
// when it got the adapter.

#include <cstdio>

#include "clock/clock.h"
#include "fixed_clock.h"
#include "ibutton/serial_ds2480b_port.h"

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  vintok::ibutton::SerialDs2480bPort port(argv[1], clock);
  const int32_t handle = port.OpenSession(vintok::ibutton::kSerialPort);
  const int16_t setup = port.PreparePort(handle);
  std::fflush(stderr);
  std::printf("setup %d\n", setup);
  return setup == 1 ? 0 : 1;
}
