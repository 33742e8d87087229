#pragma once

// The board's HTTP server: read-only, GET and HEAD only, the page's own files
// and the JSON of the current snapshot, and a live stream of server-sent
// events that carries every new snapshot to every open page.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "clock/clock.h"
#include "vintok-board/board_data.h"

namespace vintok::board {

struct ServerLimits {
  // A client that sends or takes nothing for this long is disconnected: a
  // page that stopped reading its live stream. A request, too, must be in
  // whole within this time of the connection's start (or of the answer
  // before it on a kept connection), however steadily it trickles in.
  std::chrono::seconds clientTimeout{20};
  // Live streams get a comment this often, so that a quiet stream never
  // times out and a page that went away is noticed.
  std::chrono::seconds heartbeat{8};
  // The request line and headers together; a larger request is refused.
  size_t requestBytes = 8 * 1024;
  int headerCount = 40;
  unsigned connections = 900;
  // Open connections from one address: one client that opens hundreds
  // cannot lock out the next phone. A browser opens at most six to a
  // server; a page with its live stream needs two.
  unsigned connectionsPerAddress = 32;
};

class BoardServer {
 public:
  // Serves at `address` ("0.0.0.0", "127.0.0.1", "::", a host name) and
  // `port` (0: a free one) until destroyed, starting with `first`; the
  // heartbeats are timed on `clock`, which is asked from the server's
  // threads. Throws
  // std::runtime_error naming the address when it cannot listen there.
  BoardServer(const std::string& address, uint16_t port, ServerLimits limits,
              std::shared_ptr<const Snapshot> first, const clock::Clock& clock);
  ~BoardServer();
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;

  uint16_t Port() const;
  // The connections open now, live streams included.
  unsigned Connections() const;

  // Makes `snapshot` the current one and sends it to every live stream.
  void Publish(std::shared_ptr<const Snapshot> snapshot);
  // Sends a heartbeat to live streams that are due one and closes the
  // connections whose request is late; call about once a second.
  void Tick();

  // Serves `body` at `path` ("/stations") as `contentType`, in place of what
  // was there; may be called from any thread. For views that change apart
  // from the reads.
  void PublishDocument(const std::string& path, std::string contentType, std::string body);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vintok::board
