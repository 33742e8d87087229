#include <chrono>
#include <thread>

#include "ibutton/punch_reader.h"

#ifdef _WIN32
#include "base/windows_api.h"
// After windows.h, whose types it uses.
#include <timeapi.h>
#endif

namespace vintok::ibutton {

PauseFn RealPause() {
#ifdef _WIN32
  // Windows sleeps in steps of its timer tick, 15.6 ms by default: a 2 ms
  // pause would take eight times as long and a read over a second. Ask for
  // 1 ms ticks for the life of the process.
  // The static runs the request once; whether it was granted is not needed:
  // without it the pauses are only longer.
  static const bool fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
  (void)fineTimer;
#endif
  return [](int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };
}

}  // namespace vintok::ibutton
