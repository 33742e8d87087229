#include "board/station_watch.h"

#include <exception>
#include <memory>
#include <vector>

#include "board/station_page.h"
#include "hub/hub_connection.h"
#include "hub/station_view.h"

namespace vintok::board {
namespace {

// A look is one short statement: a hub that does not answer it within this
// is taken for silent, and the view says so.
constexpr std::chrono::milliseconds kLookWait{5000};

}  // namespace

StationWatch::StationWatch(std::string conninfo, clock::Clock& clock, Publish publish,
                           std::chrono::milliseconds every)
    : conninfo_(std::move(conninfo)),
      clock_(clock),
      publish_(std::move(publish)),
      every_(every),
      thread_([this] { Run(); }) {}

StationWatch::~StationWatch() {
  stop_ = true;
  thread_.join();
}

void StationWatch::Run() {
  std::unique_ptr<hub::HubConnection> hub;
  std::vector<hub::StationState> states;
  while (!stop_) {
    bool answered = false;
    try {
      if (!hub) hub = std::make_unique<hub::HubConnection>(conninfo_, kLookWait);
      states = hub::StationStates(*hub);
      answered = true;
    } catch (const std::exception&) {
      // Said on the pages; the board's own look at the reads names the hub.
      hub.reset();
    }
    publish_(StationsJson(states, answered), StationsPage(states, answered));
    const clock::SteadyTime next = clock_.Now() + every_;
    while (!stop_ && clock_.Now() < next) clock_.Pause(std::chrono::milliseconds{50});
  }
}

}  // namespace vintok::board
