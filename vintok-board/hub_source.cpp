#include "vintok-board/hub_source.h"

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
// Reads taken from the hub at one look.
constexpr int kPart = 2000;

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
    } else if (fresh_.empty() && more_) {
      Read();
      lastAnswer_ = clock_.Now();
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
  for (hub::HubRead& read : fresh_) {
    Remember(read);
    std::string origin = hub::ReadOrigin(read);
    reads.push_back({origin, origin, std::move(read.entry), std::move(read.station)});
  }
  fresh_.clear();
  return reads;
}

void HubSource::Read() {
  // A large hub comes in parts, one at each call, so that the board shows
  // each part before the next is read.
  std::vector<hub::HubRead> part = hub::ReadHubSince(*hub_, places_, kPart);
  more_ = part.size() == static_cast<size_t>(kPart);
  fresh_.insert(fresh_.end(), std::make_move_iterator(part.begin()),
                std::make_move_iterator(part.end()));
}

uint32_t HubSource::NameAt(const std::string& name) {
  auto at = std::find(names_.begin(), names_.end(), name);
  if (at == names_.end()) at = names_.insert(at, name);
  return static_cast<uint32_t>(at - names_.begin());
}

void HubSource::Remember(const hub::HubRead& read) {
  const SeenRead seen{read.id, NameAt(read.station), NameAt(read.archive), read.entry.line,
                      read.entry.read.pcTime};
  const std::string& text = read.entry.read.startNumText;
  auto [at, added] = seen_.try_emplace(hub::StartNumberKey(text));
  SeenNumber& number = at->second;
  if (added) {
    number.order = seen_.size();
    number.startNumber = text;
    number.first = seen;
    return;
  }
  number.later.push_back(seen);
  if (number.severalStations || number.first.station == seen.station) return;
  number.severalStations = true;
  const auto later =
      std::find_if(conflicts_.begin(), conflicts_.end(),
                   [&](const SeenNumber* other) { return other->order > number.order; });
  conflicts_.insert(later, &number);
}

std::vector<ReadConflict> HubSource::Conflicts() const {
  std::vector<ReadConflict> conflicts;
  for (const SeenNumber* number : conflicts_) {
    // The conflict's reads as the hub gave them, with what its text names.
    std::vector<hub::HubRead> reads;
    const auto add = [&](const SeenRead& seen) {
      hub::HubRead read{seen.id, names_[seen.station], {}, names_[seen.archive]};
      read.entry.line = seen.line;
      read.entry.read.pcTime = seen.pcTime;
      read.entry.read.startNumText = number->startNumber;
      reads.push_back(std::move(read));
    };
    add(number->first);
    std::for_each(number->later.begin(), number->later.end(), add);
    for (const hub::StartNumberConflict& conflict : hub::FindConflicts(reads))
      conflicts.push_back(
          {conflict.startNumber, conflict.stations, hub::ConflictText(conflict, reads)});
  }
  return conflicts;
}

}  // namespace vintok::board
