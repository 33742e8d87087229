#pragma once

// The board's look at the stations in the hub: every few seconds, on a
// thread of its own, so that a hub that stops answering holds up neither
// the reads nor the pages. Each look is handed to `publish` as the JSON and
// the page of the station view.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "hub/hub_connection.h"
#include "hub/station_view.h"

namespace vintok::board {

class StationWatch {
 public:
  using Publish = std::function<void(const std::string& json, const std::string& page)>;

  // Connects as `conninfo` says (the board's role) and looks once, then
  // every `every` on `clock` on its thread; a failure is said on the pages
  // (the last states stay), and the board's reads already name a silent hub.
  StationWatch(std::string conninfo, clock::Clock& clock, Publish publish,
               std::chrono::milliseconds every = std::chrono::milliseconds{2000});
  ~StationWatch();
  StationWatch(const StationWatch&) = delete;
  StationWatch& operator=(const StationWatch&) = delete;

 private:
  void Run();
  void Look();

  std::string conninfo_;
  clock::Clock& clock_;
  Publish publish_;
  std::chrono::milliseconds every_;
  std::unique_ptr<hub::HubConnection> hub_;  // used by the thread alone once it runs
  std::vector<hub::StationState> states_;    // the last the hub gave
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vintok::board
