#pragma once

// What the board shows, kept as the reads come in: every read evaluated with
// the event file, the ranking of every class as vintok-results makes it, and
// the texts the page, the JSON endpoints and the ResultList serve, made once
// per change and shared by every client.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "event/archived_read_evaluation.h"
#include "iof/iof_schema.h"
#include "ranking/class_rules.h"
#include "ranking/ranking.h"
#include "ranking/start_list.h"
#include "vintok-board/read_source.h"
#include "vintok-board/served_text.h"

namespace vintok::board {

// One state of the board, rendered. Never changed once made; its large
// texts are made when a client first asks for them.
struct Snapshot {
  uint64_t version = 0;    // one more for every change
  ServedText readsJson;    // GET /api/reads
  ServedText rankingJson;  // GET /api/ranking
  ServedText boardJson;    // GET /api/board
  // boardJson's text in pieces, as the live stream sends it first: the
  // pieces share the reads with every snapshot. None: boardJson's text.
  std::vector<std::shared_ptr<const std::string>> boardPieces;
  // What changed since the board's version `changeFrom`, as one server-sent
  // event "change" that a page applies to the board it has: the new reads,
  // the classes whose rows changed (from the first row that did), and each
  // other part of the board that changed. None when there is none to give
  // (nothing changed, or so much that the whole board is as good).
  uint64_t changeFrom = 0;
  std::shared_ptr<const std::string> changeEvent;
  // GET /results.xml: the IOF XML 3.0 ResultList with status 200, or with
  // another status the reason there is none, as plain text.
  unsigned resultListStatus = 404;
  ServedText resultList{"The board was started without a start list (--start-list FILE).\n"};
  // GET /print: the results list for a browser's Print, as HTML with status
  // 200; without a start list 404 and the reason (resultList's text).
  unsigned printStatus = 404;
  ServedText printPage;
};

// Makes the packed copies of what clients ask for most, so that no client
// waits for them: called once a snapshot is published, on the board's own
// thread. The whole board's text only where it is small; a large one is
// made when asked for.
void PackAhead(const Snapshot& snapshot);

// One read as the board lists it.
struct BoardRead {
  int line = 0;  // of its archive
  std::string pcTime;
  std::string startNumber;  // as typed at the reader
  std::string fobNumber;
  std::string name, className;  // the start list's, when it has the number
  bool unlisted = false;        // a start list was given and does not have the number
  int foxes = 0;
  int32_t runTime = 0;  // seconds
  bool ok = false;      // evaluated without an error line
  std::string status;   // "OK", or the error lines
  // What the read gives its runner, as the ranking names it ("OverTime");
  // empty when the read could not be evaluated.
  std::string result;
  std::string station;  // where it was read, when the board shows several stations
};

// What the ResultList's heading takes besides the event file.
struct ResultListMaker {
  std::string eventName;      // the event file's [Event] Name
  std::string creator;        // the program, "vintok-board 1.01"
  const clock::Clock& clock;  // dates the document and tells who has started
};

class BoardData {
 public:
  // `eventFile` evaluates each read; a read it cannot evaluate is named on
  // `err` as "<place>: <reason>". `startList` (none when none was
  // given) names the competitors and their classes, `rules` the classes'
  // foxes and time limits, `corrections` the organiser's corrections; with a
  // start list the board ranks the classes and makes the ResultList as
  // `maker` says.
  BoardData(event::EventFile eventFile, std::optional<ranking::StartList> startList,
            ranking::ClassRules rules, ResultListMaker maker, std::ostream& err,
            ranking::Corrections corrections = {});
  ~BoardData();

  // Takes in reads that came in, in the order they were read. Returns
  // whether anything changed.
  bool Add(const std::vector<SourcedRead>& reads);

  // The start numbers read at more than one station, as the source finds
  // them. Returns whether anything changed.
  bool SetConflicts(std::vector<ReadConflict> conflicts);

  // What keeps the board from showing the reader's reads as they come:
  // "waiting" for an archive that is not there yet, "stopped" once the
  // source can no longer be followed (the reads taken before stay shown);
  // `text` names it on the page. Both empty when the board is live.
  // Returns whether anything changed.
  bool SetSourceState(std::string state, std::string text);
  bool SourceStopped() const { return sourceState_ == "stopped"; }

  // Whether someone of the start list has started or run over the time limit
  // since the last Render, on the maker's clock: the still-out lists change.
  bool Tick();

  // The current state, rendered.
  std::shared_ptr<const Snapshot> Render();

 private:
  // One class of the ranking as JSON: the class without its rows (its
  // "rows" empty), and each row.
  struct ClassJson {
    std::string name;
    std::string head;
    std::vector<std::string> rows;
  };
  // The ranking, and its notes into `notes`; the ResultList and the print
  // page into `snapshot`.
  std::vector<ClassJson> RenderRanking(Snapshot& snapshot, std::string& notes);
  // The change since the last Render as one server-sent event; none when
  // there is none to give.
  std::shared_ptr<const std::string> ChangeEvent(const std::vector<ClassJson>& ranking,
                                                 const std::vector<std::string>& parts) const;
  // Moves the open reads into sealed parts of kept text.
  void SealReads();

  event::EventFile eventFile_;
  std::optional<ranking::StartList> startList_;
  ranking::ClassRules rules_;
  ranking::Corrections corrections_;
  ResultListMaker maker_;
  std::ostream& err_;
  // Every read's JSON, newest first: each sealed part holds a run of reads
  // as one text that every snapshot shares; the open reads, oldest first,
  // are the newest.
  std::vector<std::shared_ptr<const std::string>> sealedReads_;
  std::vector<std::string> openReads_;
  size_t readsRendered_ = 0;                       // of openReads_, at the last Render
  bool wholeBoardNext_ = false;                    // too many new reads for a change
  std::vector<ranking::EvaluatedRead> evaluated_;  // those that could be evaluated, to rank
  std::unique_ptr<iof::IofSchema> schema_;         // with a start list only
  bool documentBroken_ = false;                    // named on `err` already
  std::vector<ReadConflict> conflicts_;
  std::string sourceState_, sourceText_;
  std::optional<int64_t> nextTurn_;  // when the still-out lists change next, UTC
  uint64_t version_ = 0;
  // As the last Render made them, to find what changed.
  uint64_t renderedVersion_ = 0;
  std::vector<ClassJson> renderedRanking_;
  std::vector<std::string> renderedParts_;
};

}  // namespace vintok::board
