// Platform file: stop requests on Windows and on POSIX systems.
#include "vintok-board/stop_request.h"

#ifdef _WIN32
#include <atomic>

#include "base/windows_api.h"
#else
#include <signal.h>
#include <time.h>
#endif

namespace vintok::board {

#ifdef _WIN32

namespace {

// Windows calls a console handler on a thread of its own and hands it no
// context, so the one flag it sets lives here.
std::atomic<bool> stopAsked{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stopAsked = true;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

StopRequest::StopRequest() { SetConsoleCtrlHandler(&OnConsoleEvent, TRUE); }

bool StopRequest::Asked() { return stopAsked; }

#else

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

StopRequest::StopRequest() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A browser that goes away mid-answer is the server's business, not a stop.
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequest::Asked() {
  const sigset_t signals = StopSignals();
  const timespec now{0, 0};
  return sigtimedwait(&signals, nullptr, &now) > 0;
}

#endif

}  // namespace vintok::board
