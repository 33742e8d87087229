#pragma once

// The board's reads from the hub: every station's reads as vintok-sync ships
// them into the PostgreSQL database, pushed by the server the moment they
// arrive (LISTEN/NOTIFY), and the start numbers read at more than one
// station. A hub lost while the board runs is tried again; the board keeps
// showing what it has.

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "clock/clock.h"
#include "hub/hub_reads.h"
#include "hub/retry_pause.h"
#include "vintok-board/read_source.h"

namespace vintok::board {

class HubSource final : public ReadSource {
 public:
  // Connects as `conninfo` says (the board's role, which only reads); waits
  // before a new try on `clock`. Throws
  // std::runtime_error "the hub refused: <the server's reason>" (or "the hub
  // does not answer: <why>") when the hub cannot be reached now; later
  // losses, and a hub that stops answering, are named on `err`, once until
  // the hub answers again.
  HubSource(std::string conninfo, clock::Clock& clock, std::ostream& err);
  ~HubSource() override;

  std::string Name() const override { return "every station in the hub"; }
  // Never throws.
  std::vector<SourcedRead> Next(std::chrono::milliseconds wait) override;
  std::vector<ReadConflict> Conflicts() const override;

 private:
  // What a conflict names of a read given: kept of every read, since a
  // later read at another station may make one.
  struct SeenRead {
    int64_t id = 0;
    uint32_t station = 0;  // in names_
    uint32_t archive = 0;  // in names_
    int32_t line = 0;
    std::string pcTime;
  };
  // The reads given of one start number (by hub::StartNumberKey), most of
  // them read once; `order` places its first among all the reads given.
  struct SeenNumber {
    size_t order = 0;
    bool severalStations = false;
    std::string startNumber;  // as its first read has it
    SeenRead first;
    std::vector<SeenRead> later;
  };

  void Connect();
  // Adds the reads past places_ to fresh_, one part of a large hub at a
  // time; more_ says whether there is more.
  void Read();
  void Remember(const hub::HubRead& read);
  uint32_t NameAt(const std::string& name);

  std::string conninfo_;
  clock::Clock& clock_;
  std::ostream& err_;
  std::unique_ptr<hub::HubConnection> hub_;
  hub::HubPlaces places_;
  std::vector<hub::HubRead> fresh_;  // read since the last Next
  bool more_ = false;
  std::unordered_map<std::string, SeenNumber> seen_;
  std::vector<std::string> names_;            // of stations and archives, each once
  std::vector<const SeenNumber*> conflicts_;  // in the order of their first read
  bool told_ = false;                         // of a loss, until the hub answers again
  clock::SteadyTime nextTry_{};
  clock::SteadyTime lastAnswer_{};  // of the hub, to know when to ask whether it is there
  hub::RetryPause pause_;           // before the next try at a lost hub
};

}  // namespace vintok::board
