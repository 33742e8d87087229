#include "board/hub_source.h"

#include <algorithm>
#include <stdexcept>

namespace vintok::board {
namespace {

using Milliseconds = std::chrono::milliseconds;

// A lost hub is tried again after this, the pause doubling up to the longest.
constexpr Milliseconds kFirstRetry{250};
constexpr Milliseconds kLongestRetry{2000};
// A board that heard nothing for this long asks the hub whether it is still
// there: a frozen hub is named within this and the answer wait.
constexpr Milliseconds kAskEvery{5000};

}  // namespace

HubSource::HubSource(std::string conninfo, clock::Clock& clock, std::ostream& err)
    : conninfo_(std::move(conninfo)), clock_(clock), err_(err), pause_(kFirstRetry, kLongestRetry) {
  try {
    Connect();
  } catch (const hub::HubError& failure) {
    throw std::runtime_error(hub::FailureText(failure));
  }
}

HubSource::~HubSource() = default;

void HubSource::Connect() {
  hub_ = std::make_unique<hub::HubConnection>(conninfo_, clock_);
  // Listening before the first look: nothing shipped in between is missed.
  hub::ListenForReads(*hub_);
  Read();
  lastAnswer_ = clock_.Now();
}

std::vector<SourcedRead> HubSource::Next(Milliseconds wait) {
  const clock::SteadyTime until = clock_.Now() + wait;
  try {
    if (hub_ == nullptr) {
      if (clock_.Now() < nextTry_) {
        // Rounded up, so that the next look is not before the try is due.
        const auto pause =
            std::chrono::ceil<Milliseconds>(std::min(nextTry_, until) - clock_.Now());
        if (pause > Milliseconds(0)) clock_.Pause(pause);
      } else {
        Connect();
        if (told_) err_ << "vintok-board: the hub answers again\n" << std::flush;
        told_ = false;
        pause_.Reset();
      }
    } else if (fresh_.empty()) {
      const auto left = std::chrono::duration_cast<Milliseconds>(until - clock_.Now());
      if (hub::WaitForReads(*hub_, std::max(left, Milliseconds(0)))) {
        Read();
        lastAnswer_ = clock_.Now();
      } else if (clock_.Now() - lastAnswer_ >= kAskEvery) {
        hub_->Run("SELECT 1");
        lastAnswer_ = clock_.Now();
      }
    }
  } catch (const hub::HubError& failure) {
    if (!told_)
      err_ << "vintok-board: " << hub::FailureText(failure)
           << "; the board shows what it has and tries again\n"
           << std::flush;
    told_ = true;
    hub_.reset();
    nextTry_ = clock_.Now() + pause_.Next();
  }
  // What came before a loss is given too: the places have moved past it.
  std::vector<SourcedRead> reads;
  reads.reserve(fresh_.size());
  for (const hub::HubRead& read : fresh_)
    reads.push_back({hub::ReadOrigin(read), hub::ReadOrigin(read), read.entry, read.station});
  if (!fresh_.empty()) {
    seen_.insert(seen_.end(), std::make_move_iterator(fresh_.begin()),
                 std::make_move_iterator(fresh_.end()));
    fresh_.clear();
    conflicts_ = hub::FindConflicts(seen_);
  }
  return reads;
}

void HubSource::Read() {
  // A large hub comes in parts, each at once.
  for (;;) {
    std::vector<hub::HubRead> part = hub::ReadHubSince(*hub_, places_);
    if (part.empty()) return;
    fresh_.insert(fresh_.end(), std::make_move_iterator(part.begin()),
                  std::make_move_iterator(part.end()));
  }
}

std::vector<ReadConflict> HubSource::Conflicts() const {
  std::vector<ReadConflict> conflicts;
  for (const hub::StartNumberConflict& conflict : conflicts_)
    conflicts.push_back(
        {conflict.startNumber, conflict.stations, hub::ConflictText(conflict, seen_)});
  return conflicts;
}

}  // namespace vintok::board
