#pragma once

// How long a program waits before it tries a lost hub again: the caller's
// first pause, doubled after each failed try up to the longest, and the
// first again once the hub has answered. A hub that is back is found at
// once; one that is down for an hour costs a few tries a minute.

#include <algorithm>
#include <chrono>

namespace vintok::hub {

class RetryPause {
 public:
  RetryPause(std::chrono::milliseconds first, std::chrono::milliseconds longest)
      : first_(first), longest_(longest), next_(first) {}

  // The pause before this try; the next one is twice as long, up to the
  // longest.
  std::chrono::milliseconds Next() {
    const std::chrono::milliseconds pause = next_;
    next_ = std::min(next_ * 2, longest_);
    return pause;
  }
  // The hub answered: the next loss starts again from the first pause.
  void Reset() { next_ = first_; }

 private:
  std::chrono::milliseconds first_, longest_, next_;
};

}  // namespace vintok::hub
