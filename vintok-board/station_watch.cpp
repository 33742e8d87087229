#include "vintok-board/station_watch.h"

#include <exception>
#include <memory>

#include "hub/hub_connection.h"
#include "hub/station_view.h"
#include "vintok-board/station_page.h"

namespace vintok::board {
namespace {

// A look is one short statement: a hub that does not answer it within this
// is taken for silent, and the view says so.
constexpr std::chrono::milliseconds kLookWait{5000};

}  // namespace

StationWatch::StationWatch(std::string conninfo, clock::Clock& clock, Publish publish,
                           std::chrono::milliseconds every)
    : conninfo_(std::move(conninfo)), clock_(clock), publish_(std::move(publish)), every_(every) {
  // The first look before the board serves, so that the view is never missing.
  Look();
  thread_ = std::thread([this] { Run(); });
}

StationWatch::~StationWatch() {
  stop_ = true;
  thread_.join();
}

void StationWatch::Look() {
  bool answered = false;
  try {
    if (!hub_) hub_ = std::make_unique<hub::HubConnection>(conninfo_, clock_, kLookWait);
    states_ = hub::StationStates(*hub_);
    answered = true;
  } catch (const std::exception&) {
    // Said on the pages; the board's own look at the reads names the hub.
    hub_.reset();
  }
  publish_(StationsJson(states_, answered), StationsPage(states_, answered));
}

void StationWatch::Run() {
  while (!stop_) {
    const clock::SteadyTime next = clock_.Now() + every_;
    while (!stop_ && clock_.Now() < next) clock_.Pause(std::chrono::milliseconds{50});
    if (!stop_) Look();
  }
}

}  // namespace vintok::board
