// The board's server through real sockets: what it serves, the live stream,
// and requests that must be refused or timed out while everyone else is
// still served.

#include "vintok-board/board_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "fixed_clock.h"
#include "http_client.h"
#include "vintok-board/page_files.h"

namespace vintok::board {
namespace {

using namespace std::chrono_literals;
using testing::Body;
using testing::Connection;
using testing::Exchange;
using testing::Get;
using testing::Header;
using testing::StatusLine;

constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::shared_ptr<const Snapshot> MakeSnapshot(uint64_t version, const std::string& reads) {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->version = version;
  snapshot->readsJson = reads;
  snapshot->rankingJson = "[]";
  snapshot->boardJson = "{\"version\":" + std::to_string(version) + ",\"reads\":" + reads + "}";
  return snapshot;
}

ServerLimits QuickLimits() {
  ServerLimits limits;
  limits.clientTimeout = 3s;
  limits.heartbeat = 1s;
  // These tests are many clients at one address; the limit per address
  // has tests of its own.
  limits.connectionsPerAddress = 200;
  return limits;
}

// A request from `from` on a connection of its own: the answer, and how
// long it took.
std::pair<std::string, std::chrono::steady_clock::duration> TimedGet(uint16_t port,
                                                                     const char* from) {
  const auto began = std::chrono::steady_clock::now();
  Connection connection(port, 0, from);
  connection.Send("GET /api/reads HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n");
  std::string answer = connection.ReceiveAll(5s);
  return {answer, std::chrono::steady_clock::now() - began};
}

class BoardServerTest : public ::testing::Test {
 protected:
  vintok::testing::FixedClock clock_{vintok::testing::FixedClock::Waits::Real};
  BoardServer server_{"127.0.0.1", 0, QuickLimits(), MakeSnapshot(1, "[\"first\"]"), clock_};
  uint16_t port_ = server_.Port();

  // The board still answers an ordinary request, well before a client held
  // up behind a slow one would have its answer (the timeout; the bound
  // leaves room for a machine busy with other work).
  void ExpectStillServing() {
    const auto began = std::chrono::steady_clock::now();
    const std::string answer = Get(port_, "/api/reads");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);
  }
};

TEST_F(BoardServerTest, ServesThePageFilesAndTheSnapshotWithItsSafetyHeaders) {
  ASSERT_NE(port_, 0);
  for (const PageFile& file : PageFiles()) {
    SCOPED_TRACE(std::string(file.path));
    const std::string answer = Get(port_, file.path);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(Header(answer, "Content-Type"), file.contentType);
    EXPECT_EQ(Header(answer, "Content-Security-Policy"), kPolicy);
    EXPECT_EQ(Header(answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(Body(answer), file.body);
  }
  const std::string reads = Get(port_, "/api/reads");
  EXPECT_EQ(Header(reads, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Header(reads, "Cache-Control"), "no-store");
  EXPECT_EQ(Body(reads), "[\"first\"]");
  EXPECT_EQ(Body(Get(port_, "/api/ranking")), "[]");
  EXPECT_EQ(Body(Get(port_, "/api/board")), "{\"version\":1,\"reads\":[\"first\"]}");

  const std::string head =
      Exchange(port_, "HEAD /api/reads HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
  EXPECT_EQ(Body(head), "");
}

// The page counts down and shows the time on the board's clock, not the phone's.
TEST(BoardServerClockTest, TellsThePageTheTimeOnTheBoardsClock) {
  const testing::FixedClock clock(clock::UtcTimeOfDay{10, 30, 5});
  BoardServer server("127.0.0.1", 0, QuickLimits(), MakeSnapshot(1, "[]"), clock);
  const std::string answer = Get(server.Port(), "/api/clock");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(Header(answer, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Header(answer, "Cache-Control"), "no-store");
  EXPECT_EQ(Body(answer), R"({"utc":1340101805})");  // 2012-06-19 10:30:05 UTC
}

TEST_F(BoardServerTest, ServesTheResultListAtItsAddressOrWhyThereIsNone) {
  const std::string none = Get(port_, "/results.xml");
  EXPECT_EQ(StatusLine(none), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Header(none, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(Body(none), "The board was started without a start list (--start-list FILE).\n");

  auto snapshot = std::make_shared<Snapshot>(*MakeSnapshot(2, "[]"));
  snapshot->resultListStatus = 200;
  snapshot->resultList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ResultList/>\n";
  server_.Publish(snapshot);
  const std::string document = Get(port_, "/results.xml");
  EXPECT_EQ(StatusLine(document), "HTTP/1.1 200 OK");
  EXPECT_EQ(Header(document, "Content-Type"), "application/xml; charset=utf-8");
  EXPECT_EQ(Header(document, "Cache-Control"), "no-store");
  EXPECT_EQ(Header(document, "Content-Security-Policy"), kPolicy);
  EXPECT_EQ(Body(document), snapshot->resultList.Text());
  const std::string head =
      Exchange(port_, "HEAD /results.xml HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
  EXPECT_EQ(Header(head, "Content-Length"), std::to_string(snapshot->resultList.Text().size()));
  EXPECT_EQ(Body(head), "");

  snapshot = std::make_shared<Snapshot>(*snapshot);
  snapshot->resultListStatus = 500;
  snapshot->resultList = "Not served: the ResultList breaks the IOF schema (IOF.xsd 3.0):\n";
  server_.Publish(snapshot);
  const std::string broken = Get(port_, "/results.xml");
  EXPECT_EQ(StatusLine(broken), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(Body(broken), snapshot->resultList.Text());
}

// What a client that takes gzip gets back, unpacked with zlib as a browser does.
std::string Gunzip(const std::string& packed) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

// The page, the JSON and the ResultList go compressed to a client that takes
// gzip, and as they are to one that does not or refuses it.
TEST(BoardServerGzipTest, ClientsThatTakeGzipGetTheSameBytesCompressed) {
  vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  auto snapshot = std::const_pointer_cast<Snapshot>(
      MakeSnapshot(1, "[" + std::string(4000, ' ') + "\"a read\"]"));
  snapshot->resultListStatus = 200;
  snapshot->resultList = "<?xml version=\"1.0\"?>" + std::string(3000, ' ') + "<ResultList/>";
  BoardServer server("127.0.0.1", 0, QuickLimits(), snapshot, clock);
  const std::pair<std::string, std::string> served[] = {
      {"/", std::string(PageFiles()[0].body)},
      {"/board.js", std::string(PageFiles()[1].body)},
      {"/api/reads", snapshot->readsJson.Text()},
      {"/api/board", snapshot->boardJson.Text()},
      {"/results.xml", snapshot->resultList.Text()},
  };
  const std::pair<std::string, bool> accepts[] = {
      {"gzip, deflate, br", true},
      {"br;q=1.0, GZIP;q=0.5", true},
      {"*", true},
      {"gzip;q=0", false},
      {"deflate", false},
      {"", false},
  };
  for (const auto& [path, body] : served)
    for (const auto& [accept, packed] : accepts) {
      SCOPED_TRACE(path + " Accept-Encoding: " + accept);
      const std::string answer = Exchange(
          server.Port(), "GET " + path + " HTTP/1.1\r\nHost: board\r\n" +
                             (accept.empty() ? "" : "Accept-Encoding: " + accept + "\r\n") +
                             "Connection: close\r\n\r\n");
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
      EXPECT_EQ(Header(answer, "Vary"), "Accept-Encoding");
      EXPECT_EQ(Header(answer, "Content-Encoding"), packed ? "gzip" : "");
      if (packed) {
        EXPECT_LT(Body(answer).size(), body.size() / 2);
        EXPECT_EQ(Gunzip(Body(answer)), body);
      } else {
        EXPECT_EQ(Body(answer), body);
      }
    }
}

TEST_F(BoardServerTest, PageFilesNeverHoldInlineScriptOrStyle) {
  for (const PageFile& file : PageFiles()) {
    if (file.path != "/") continue;
    EXPECT_EQ(file.body.find("<script>"), std::string_view::npos);
    EXPECT_EQ(file.body.find("<style"), std::string_view::npos);
    EXPECT_EQ(file.body.find(" style="), std::string_view::npos);
    EXPECT_EQ(file.body.find(" on"), std::string_view::npos);   // no onclick= and the like
    EXPECT_EQ(file.body.find("http"), std::string_view::npos);  // nothing from elsewhere
  }
}

struct RefusedCase {
  const char* name;
  std::string request;
  const char* statusLine;
};

std::vector<RefusedCase> RefusedCases() {
  const std::string end = "Host: board\r\nConnection: close\r\n\r\n";
  std::string manyHeaders = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 60; ++i) manyHeaders += "X-H" + std::to_string(i) + ": 1\r\n";
  return {
      {"post", "POST / HTTP/1.1\r\nContent-Length: 3\r\n" + end + "abc",
       "HTTP/1.1 405 Method Not Allowed"},
      {"put", "PUT /api/reads HTTP/1.1\r\nContent-Length: 2\r\n" + end + "[]",
       "HTTP/1.1 405 Method Not Allowed"},
      {"delete", "DELETE /api/reads HTTP/1.1\r\n" + end, "HTTP/1.1 405 Method Not Allowed"},
      {"options", "OPTIONS * HTTP/1.1\r\n" + end, "HTTP/1.1 405 Method Not Allowed"},
      {"trace", "TRACE / HTTP/1.1\r\n" + end, "HTTP/1.1 405 Method Not Allowed"},
      {"get_with_a_body", "GET / HTTP/1.1\r\nContent-Length: 5\r\n" + end + "hello",
       "HTTP/1.1 413 Content Too Large"},
      {"get_chunked", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" + end + "0\r\n\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"long_header", "GET / HTTP/1.1\r\nX-Big: " + std::string(10000, 'a') + "\r\n" + end,
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"long_address", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + end,
       "HTTP/1.1 414 URI Too Long"},
      {"many_headers", manyHeaders + end, "HTTP/1.1 431 Request Header Fields Too Large"},
      {"dot_dot", "GET /../board.js HTTP/1.1\r\n" + end, "HTTP/1.1 404 Not Found"},
      {"encoded_dot_dot", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + end,
       "HTTP/1.1 404 Not Found"},
      {"encoded_slash", "GET /api%2Freads HTTP/1.1\r\n" + end, "HTTP/1.1 404 Not Found"},
      {"double_slash", "GET //board.js HTTP/1.1\r\n" + end, "HTTP/1.1 404 Not Found"},
      {"backslash", "GET /..\\board.js HTTP/1.1\r\n" + end, "HTTP/1.1 404 Not Found"},
      {"nul", "GET /board.js%00.png HTTP/1.1\r\n" + end, "HTTP/1.1 404 Not Found"},
      {"source_file", "GET /board_server.cpp HTTP/1.1\r\n" + end, "HTTP/1.1 404 Not Found"},
      {"not_http", "HELLO\r\n\r\n", ""},  // closed unanswered
  };
}

class RefusedRequestTest : public BoardServerTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequestTest, IsRefusedAndTheBoardGoesOn) {
  const std::string answer = Exchange(port_, GetParam().request);
  EXPECT_EQ(StatusLine(answer), GetParam().statusLine);
  EXPECT_EQ(answer.find("\"first\""), std::string::npos);
  if (std::string(GetParam().statusLine).find("405") != std::string::npos) {
    EXPECT_EQ(Header(answer, "Allow"), "GET, HEAD");
  }
  ExpectStillServing();
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedRequestTest, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardServerTest, LiveStreamSendsTheBoardAtOnceThenEveryChangeAndHeartbeats) {
  Connection stream(port_);
  stream.Send("GET /events HTTP/1.1\r\nHost: board\r\n\r\n");
  const auto hasEvents = [](int count) {
    return [count](const std::string& text) {
      size_t found = 0, at = 0;
      while ((at = text.find("\n\n", at)) != std::string::npos) ++found, at += 2;
      return static_cast<int>(found) >= count;
    };
  };
  std::string text = stream.Receive(3s, hasEvents(2));
  EXPECT_EQ(StatusLine(text), "HTTP/1.1 200 OK");
  EXPECT_EQ(Header(text, "Content-Type"), "text/event-stream; charset=utf-8");
  // Chunked transfer: the events sit between chunk sizes.
  EXPECT_NE(text.find("retry: 1000\n\ndata: {\"version\":1,\"reads\":[\"first\"]}\n\n"),
            std::string::npos);

  server_.Publish(MakeSnapshot(2, "[\"second\"]"));
  text =
      stream.Receive(3s, [](const std::string& t) { return t.find("\n\n") != std::string::npos; });
  EXPECT_NE(text.find("data: {\"version\":2,\"reads\":[\"second\"]}\n\n"), std::string::npos);

  std::this_thread::sleep_for(1100ms);
  server_.Tick();
  text =
      stream.Receive(3s, [](const std::string& t) { return t.find("\n\n") != std::string::npos; });
  EXPECT_NE(text.find(":\n\n"), std::string::npos);
  EXPECT_EQ(text.find("data:"), std::string::npos);
  ExpectStillServing();
}

// A page that has the board is sent each change to it, not the board; a
// page that missed a change the server no longer has, and a new page, get
// the whole board.
TEST_F(BoardServerTest, LiveStreamsGetTheChangesToTheBoardTheyHave) {
  const auto changed = [](uint64_t from, uint64_t version) {
    auto snapshot = std::const_pointer_cast<Snapshot>(
        MakeSnapshot(version, "[\"board " + std::to_string(version) + "\"]"));
    snapshot->changeFrom = from;
    snapshot->changeEvent = std::make_shared<const std::string>(
        "event: change\ndata: {\"from\":" + std::to_string(from) + "}\n\n");
    return snapshot;
  };
  const auto hasEnd = [](const std::string& end) {
    return [end](const std::string& text) { return text.ends_with(end); };
  };
  Connection stream(port_);
  stream.Send("GET /events HTTP/1.0\r\nHost: board\r\n\r\n");
  EXPECT_TRUE(Body(stream.Receive(3s, hasEnd("]}\n\n")))
                  .ends_with("data: {\"version\":1,\"reads\":[\"first\"]}\n\n"));
  server_.Publish(changed(1, 2));
  EXPECT_EQ(stream.Receive(3s, hasEnd("\n\n")), "event: change\ndata: {\"from\":1}\n\n");
  server_.Publish(changed(2, 3));
  server_.Publish(changed(3, 4));
  EXPECT_EQ(stream.Receive(3s, hasEnd("{\"from\":3}\n\n")),
            "event: change\ndata: {\"from\":2}\n\nevent: change\ndata: {\"from\":3}\n\n");
  // A change from a board the page never had: the whole board instead.
  server_.Publish(changed(5, 6));
  EXPECT_EQ(stream.Receive(3s, hasEnd("\n\n")),
            "data: {\"version\":6,\"reads\":[\"board 6\"]}\n\n");
  Connection late(port_);
  late.Send("GET /events HTTP/1.0\r\nHost: board\r\n\r\n");
  EXPECT_TRUE(Body(late.Receive(3s, hasEnd("]}\n\n")))
                  .ends_with("data: {\"version\":6,\"reads\":[\"board 6\"]}\n\n"));
}

TEST_F(BoardServerTest, ManyLiveStreamsEachGetEveryChange) {
  std::vector<Connection> streams;
  for (int i = 0; i < 50; ++i) {
    streams.emplace_back(port_);
    streams.back().Send("GET /events HTTP/1.1\r\nHost: board\r\n\r\n");
  }
  for (Connection& stream : streams)
    EXPECT_NE(
        stream
            .Receive(3s,
                     [](const std::string& t) { return t.find("\"first\"") != std::string::npos; })
            .find("\"first\""),
        std::string::npos);
  for (int version = 2; version <= 4; ++version) {
    const std::string reads = "[" + std::to_string(version) + "]";
    server_.Publish(MakeSnapshot(version, reads));
    for (Connection& stream : streams)
      EXPECT_NE(
          stream
              .Receive(3s, [&](const std::string& t) { return t.find(reads) != std::string::npos; })
              .find(reads),
          std::string::npos);
  }
}

TEST_F(BoardServerTest, ClientsThatSendSlowlyAreTimedOutWithoutHoldingUpOthers) {
  std::vector<Connection> slow;
  for (int i = 0; i < 100; ++i) {
    slow.emplace_back(port_);
    slow.back().Send("GET /api/reads HTTP/1.1\r\nHo");
  }
  ExpectStillServing();
  // A client that trickles its request a byte at a time: the others go on.
  Connection trickle(port_);
  for (char c : std::string("GET /api/re")) {
    trickle.Send(std::string(1, c));
    ExpectStillServing();
  }
  // Past the timeout with nothing more sent, every slow client is closed.
  for (Connection& connection : slow) {
    bool closed = false;
    connection.ReceiveAll(8s, &closed);
    EXPECT_TRUE(closed);
  }
  // The server counts a connection until it has cleaned up after it.
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (server_.Connections() > 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_LE(server_.Connections(), 1u);
  ExpectStillServing();
}

TEST_F(BoardServerTest, LiveStreamsThatNeverReadAreClosedWithoutHoldingUpOthers) {
  std::vector<Connection> deaf;
  for (int i = 0; i < 5; ++i) {
    deaf.emplace_back(port_, 4096);
    deaf.back().Send("GET /events HTTP/1.1\r\nHost: board\r\n\r\n");
  }
  Connection reader(port_);
  reader.Send("GET /events HTTP/1.1\r\nHost: board\r\n\r\n");
  // Changes far larger than what the socket buffers hold.
  const std::string big = "[\"" + std::string(4 * 1024 * 1024, 'x') + "\"]";
  for (int version = 2; version < 5; ++version) {
    server_.Publish(MakeSnapshot(version, big));
    reader.Receive(1s, [](const std::string&) { return false; });  // keeps reading
    ExpectStillServing();
  }
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (server_.Connections() > 1 && std::chrono::steady_clock::now() < until) {
    server_.Tick();
    reader.Receive(200ms, [](const std::string&) { return false; });
  }
  EXPECT_EQ(server_.Connections(), 1u);  // the one that reads
  ExpectStillServing();
}

// One client that opens hundreds of connections gets its share, never the
// whole board: the next phone, at another address, is served at once.
TEST(BoardServerFairnessTest, OneAddressHoldingHundredsOfConnectionsLocksNobodyOut) {
  const vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  BoardServer server("127.0.0.1", 0, ServerLimits{}, MakeSnapshot(1, "[\"first\"]"), clock);
  std::vector<Connection> hog;
  for (int i = 0; i < 900; ++i) hog.emplace_back(server.Port(), 0, "127.0.0.1");
  const auto [answer, took] = TimedGet(server.Port(), "127.0.0.2");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(Body(answer), "[\"first\"]");
  EXPECT_LT(took, 1s);
  // The hog's connections past its share were closed without an answer.
  int closedAtOnce = 0;
  for (Connection& connection : hog) {
    bool closed = false;
    if (connection.ReceiveAll(20ms, &closed).empty() && closed) ++closedAtOnce;
  }
  EXPECT_EQ(closedAtOnce, 900 - static_cast<int>(ServerLimits{}.connectionsPerAddress));
  EXPECT_EQ(StatusLine(TimedGet(server.Port(), "127.0.0.1").first), "");
  hog.clear();
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (server.Connections() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(StatusLine(TimedGet(server.Port(), "127.0.0.1").first), "HTTP/1.1 200 OK");
}

// Slowloris: a thousand connections from forty addresses, each sending one
// more header line every second, well within the time-out, never a whole
// request. Each is closed at the time-out after the board took it, not held
// for as long as it keeps trickling; then the board serves everyone again.
TEST(BoardServerFairnessTest, RequestsTrickledALineAtATimeAreCutOffAtTheTimeout) {
  const vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  ServerLimits limits;
  limits.clientTimeout = 3s;
  BoardServer server("127.0.0.1", 0, limits, MakeSnapshot(1, "[\"first\"]"), clock);
  struct Slow {
    Connection connection;
    std::optional<std::chrono::steady_clock::time_point> closed;
  };
  std::vector<Slow> slow;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i / 25);
    slow.push_back({Connection(server.Port(), 0, from.c_str()), std::nullopt});
    slow.back().connection.Send("GET /api/reads HTTP/1.1\r\n");
  }
  // Those past the board's limit of connections wait to be taken until the
  // first are cut off, then get the same time-out.
  const auto opened = std::chrono::steady_clock::now();
  const auto until = opened + 2 * limits.clientTimeout + 3s;
  auto nextLine = opened + 1s;
  int lines = 0;
  while (std::chrono::steady_clock::now() < until) {
    server.Tick();  // as the board does, about ten times a second
    const bool lineDue = std::chrono::steady_clock::now() >= nextLine;
    if (lineDue) nextLine += 1s, ++lines;
    std::vector<pollfd> open;
    for (const Slow& client : slow)
      if (!client.closed) open.push_back({client.connection.Fd(), POLLIN, 0});
    if (open.empty()) break;
    poll(open.data(), open.size(), 0);
    for (size_t i = 0, at = 0; i < slow.size(); ++i) {
      Slow& client = slow[i];
      if (client.closed) continue;
      char byte;
      bool closed = open[at++].revents != 0 && recv(client.connection.Fd(), &byte, 1, 0) <= 0;
      if (!closed && lineDue)
        closed = !client.connection.Send("X-Line-" + std::to_string(lines) + ": 1\r\n");
      if (closed) client.closed = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(100ms);
  }
  int tooEarly = 0, first = 0, second = 0;
  for (const Slow& client : slow) {
    if (!client.closed) continue;
    if (*client.closed < began + limits.clientTimeout - 500ms)
      ++tooEarly;
    else if (*client.closed <= opened + limits.clientTimeout + 1500ms)
      ++first;
    else if (*client.closed <= opened + 2 * limits.clientTimeout + 1500ms)
      ++second;
  }
  EXPECT_EQ(tooEarly, 0);
  EXPECT_EQ(first, static_cast<int>(limits.connections));
  EXPECT_EQ(second, 1000 - static_cast<int>(limits.connections));
  EXPECT_GE(lines, 3);
  const auto [answer, took] = TimedGet(server.Port(), "127.0.0.1");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_LT(took, 1s);
}

TEST(BoardServerStartTest, AnAddressItCannotServeIsNamed) {
  const vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
  BoardServer first("127.0.0.1", 0, ServerLimits{}, MakeSnapshot(0, "[]"), clock);
  try {
    BoardServer second("127.0.0.1", first.Port(), ServerLimits{}, MakeSnapshot(0, "[]"), clock);
    FAIL() << "a port in use was taken";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "127.0.0.1:" + std::to_string(first.Port()) +
                  ": cannot listen there (in use, or not an address of this computer)");
  }
  EXPECT_THROW(BoardServer("no-such-host.invalid", 0, ServerLimits{}, MakeSnapshot(0, "[]"), clock),
               std::runtime_error);
}

}  // namespace
}  // namespace vintok::board
