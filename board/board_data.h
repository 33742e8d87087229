#pragma once

// What the board shows, kept as the archive grows: every read evaluated with
// the event file, and the texts the page and the JSON endpoints serve, made
// once per change and shared by every client.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/read_source.h"
#include "ranking/class_rules.h"
#include "ranking/start_list.h"
#include "replay/archived_read_evaluation.h"

namespace vintok::board {

// One state of the board, rendered. Never changed once made.
struct Snapshot {
  uint64_t version = 0;     // one more for every change
  std::string readsJson;    // GET /api/reads
  std::string rankingJson;  // GET /api/ranking
  std::string boardJson;    // both, as each live update carries them
  std::string liveEvent;    // boardJson as one server-sent event
};

// One read as the board lists it.
struct BoardRead {
  int line = 0;  // of the archive
  std::string pcTime;
  std::string startNumber;  // as typed at the reader
  std::string fobNumber;
  int foxes = 0;
  int32_t runTime = 0;  // seconds
  bool ok = false;      // evaluated without an error line
  std::string status;   // "OK", or the error lines
};

class BoardData {
 public:
  // `eventFile` evaluates each read; a read it cannot evaluate is named on
  // `err` as "<place>: <reason>". `startList` (empty when none was
  // given) names the competitors and their classes, `rules` the classes'
  // foxes and time limits.
  BoardData(replay::EventFile eventFile, ranking::StartList startList, ranking::ClassRules rules,
            std::ostream& err);

  // Takes in reads that came in, in the order they were read. Returns
  // whether anything changed.
  bool Add(const std::vector<SourcedRead>& reads);

  // The current state, rendered.
  std::shared_ptr<const Snapshot> Render() const;

 private:
  replay::EventFile eventFile_;
  ranking::StartList startList_;
  ranking::ClassRules rules_;
  std::ostream& err_;
  std::vector<BoardRead> reads_;  // in the order of the archive
  uint64_t version_ = 0;
};

// A run time as the board shows it: h:mm:ss, or m:ss under an hour.
std::string RunTimeText(int32_t seconds);

}  // namespace vintok::board
