#pragma once

// Ctrl+C, and a stop asked by the system (a service stop, a closed console
// window), as a question the board asks between its rounds rather than an
// interruption in the middle of one.

namespace vintok::board {

class StopRequest {
 public:
  // Takes the stop requests for this process. Made in main before any thread
  // starts: on POSIX systems every later thread inherits that the signals
  // are held back for the question.
  StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Whether a stop has been asked for since the start; never waits.
  bool Asked();
};

}  // namespace vintok::board
