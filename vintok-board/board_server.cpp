#include "vintok-board/board_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif
// After the socket headers, whose types it uses.
#include <microhttpd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "vintok-board/gzip.h"
#include "vintok-board/host_addresses.h"
#include "vintok-board/page_files.h"

namespace vintok::board {
namespace {

// No inline script or style anywhere, nothing from another origin.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kXmlType = "application/xml; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kEventStreamType = "text/event-stream; charset=utf-8";

// Answers shorter than this go as they are.
constexpr size_t kPackFrom = 256;

// A page asks for its stream again this soon after losing it.
constexpr std::string_view kStreamStart = "retry: 1000\n\n";
// Changes kept for streams that are behind; one further behind is sent the
// whole board.
constexpr size_t kChangesKept = 64;
// A comment line: keeps the stream from timing out and finds pages that left.
constexpr std::string_view kHeartbeat = ":\n\n";
// What a live stream hands the server at a time. Every stream holds a buffer
// of this size for as long as it is open, hundreds of them at a finish; a
// change is a few hundred bytes, and the whole board goes in many turns.
constexpr size_t kStreamBlock = 4 * 1024;

// Ends a connection from outside the server's thread, which then finds it
// closed and frees it.
void CutOff(MHD_socket socket) {
#ifdef _WIN32
  shutdown(socket, SD_BOTH);
#else
  shutdown(socket, SHUT_RDWR);
#endif
}

}  // namespace

// A live stream waits, suspended, until there is something to send. What it
// sends points into the snapshot or the change it keeps, so that every
// stream shares one copy of each.
struct LiveStream {
  BoardServer::Impl* server = nullptr;
  MHD_Connection* connection = nullptr;
  uint64_t sentVersion = 0;
  bool started = false;
  bool suspended = false;
  bool heartbeatDue = false;
  clock::SteadyTime lastSent;
  std::shared_ptr<const Snapshot> sending;
  std::shared_ptr<const std::string> sendingChange;
  std::vector<std::string_view> pending;  // what the stream still has to send, in order
  size_t sent = 0;                        // of pending
};

// A change a page can apply, from the board's version `from` to `to`.
struct PublishedChange {
  uint64_t from = 0, to = 0;
  std::shared_ptr<const std::string> event;
};

class BoardServer::Impl {
 public:
  Impl(ServerLimits limits, std::shared_ptr<const Snapshot> first, const clock::Clock& clock)
      : limits_(limits), clock_(clock), current_(std::move(first)) {
    for (const PageFile& file : PageFiles()) pageFiles_.emplace_back(std::string(file.body));
  }

  const ServerLimits limits_;
  const clock::Clock& clock_;
  MHD_Daemon* daemon_ = nullptr;
  std::vector<ServedText> pageFiles_;  // each packed once, as PageFiles() lists them

  std::mutex mutex_;  // guards what follows
  std::shared_ptr<const Snapshot> current_;
  std::set<LiveStream*> streams_;
  // The latest changes, oldest first: a stream a few changes behind is
  // given them rather than the whole board.
  std::deque<PublishedChange> changes_;
  bool closing_ = false;
  struct Document {
    std::string contentType, body;
  };
  std::map<std::string, std::shared_ptr<const Document>, std::less<>> documents_;

  std::shared_ptr<const Document> DocumentAt(std::string_view path) {
    std::lock_guard lock(mutex_);
    const auto found = documents_.find(path);
    return found == documents_.end() ? nullptr : found->second;
  }

  // Every open connection and, while it waits for a request, when that
  // request is due. A request trickled in a header line at a time never
  // lets its connection go idle, so it is cut off at this time instead.
  struct Watched {
    MHD_socket socket;
    std::optional<clock::SteadyTime> requestDue;
  };
  std::mutex watchMutex_;  // guards watched_
  std::map<MHD_Connection*, Watched> watched_;

  // From the server's thread: a connection opened or closed. A connection's
  // socket is closed after this, so one cut off under the lock is never a
  // new connection's.
  static void OnConnection(void* cls, MHD_Connection* connection, void**,
                           MHD_ConnectionNotificationCode code) {
    Impl& server = *static_cast<Impl*>(cls);
    std::lock_guard lock(server.watchMutex_);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      server.watched_.erase(connection);
      return;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr)
      server.watched_[connection] = {info->connect_fd,
                                     server.clock_.Now() + server.limits_.clientTimeout};
  }

  // An answer is done; a kept connection waits for its next request.
  static void OnAnswered(void* cls, MHD_Connection* connection, void**,
                         MHD_RequestTerminationCode) {
    static_cast<Impl*>(cls)->SetRequestDue(connection, true);
  }

  void SetRequestDue(MHD_Connection* connection, bool waiting) {
    std::lock_guard lock(watchMutex_);
    const auto watched = watched_.find(connection);
    if (watched == watched_.end()) return;
    if (waiting)
      watched->second.requestDue = clock_.Now() + limits_.clientTimeout;
    else
      watched->second.requestDue.reset();
  }

  void CutOffLateRequests() {
    const clock::SteadyTime now = clock_.Now();
    std::lock_guard lock(watchMutex_);
    for (auto& [connection, watched] : watched_) {
      if (!watched.requestDue || *watched.requestDue > now) continue;
      CutOff(watched.socket);
      watched.requestDue.reset();
    }
  }

  std::shared_ptr<const Snapshot> Current() {
    std::lock_guard lock(mutex_);
    return current_;
  }

  // Resumes the suspended streams that `due` picks. Each stream is resumed
  // by whoever cleared its flag under the lock; the stream suspends itself
  // while holding the lock, so it is never resumed before its suspension nor
  // twice, and a suspended connection is never freed, so the pointers stay
  // good after the lock is released.
  template <typename Due>
  void ResumeStreams(Due due) {
    std::vector<MHD_Connection*> resume;
    {
      std::lock_guard lock(mutex_);
      for (LiveStream* stream : streams_) {
        if (!stream->suspended || !due(*stream)) continue;
        stream->suspended = false;
        resume.push_back(stream->connection);
      }
    }
    for (MHD_Connection* connection : resume) MHD_resume_connection(connection);
  }

  // Fills the stream's pending text with what is new, or suspends it: the
  // whole board at first, then each change from the version the page has,
  // or the whole board again when the change it needs is gone.
  // Called with the lock held.
  bool TakeNext(LiveStream& stream) {
    stream.pending.clear();
    stream.sent = 0;
    stream.sending.reset();
    stream.sendingChange.reset();
    const auto change =
        std::find_if(changes_.begin(), changes_.end(),
                     [&](const PublishedChange& c) { return c.from == stream.sentVersion; });
    if (stream.started && current_->version != stream.sentVersion && change != changes_.end()) {
      stream.pending.push_back(*change->event);
      stream.sentVersion = change->to;
      stream.sendingChange = change->event;
    } else if (!stream.started || current_->version != stream.sentVersion) {
      if (!stream.started) stream.pending.push_back(kStreamStart);
      stream.pending.push_back("data: ");
      if (current_->boardPieces.empty()) stream.pending.push_back(current_->boardJson.Text());
      for (const auto& piece : current_->boardPieces) stream.pending.push_back(*piece);
      stream.pending.push_back("\n\n");
      stream.started = true;
      stream.sentVersion = current_->version;
      stream.sending = current_;
    } else if (stream.heartbeatDue) {
      stream.pending.push_back(kHeartbeat);
    } else {
      return false;
    }
    stream.heartbeatDue = false;
    stream.lastSent = clock_.Now();
    return true;
  }

  static ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
    auto& stream = *static_cast<LiveStream*>(cls);
    Impl& server = *stream.server;
    std::lock_guard lock(server.mutex_);
    if (stream.sent == stream.pending.size()) {
      if (server.closing_) return MHD_CONTENT_READER_END_OF_STREAM;
      if (!server.TakeNext(stream)) {
        stream.suspended = true;
        MHD_suspend_connection(stream.connection);
        return 0;
      }
    }
    size_t count = 0;
    for (; stream.sent < stream.pending.size() && count < max; ++stream.sent) {
      std::string_view& part = stream.pending[stream.sent];
      const size_t take = std::min(max - count, part.size());
      if (take > 0)
        std::memcpy(buffer + count, part.data(), take);  // an empty part may have no data
      part.remove_prefix(take);
      count += take;
      if (!part.empty()) break;
    }
    return static_cast<ssize_t>(count);
  }

  static void FreeStream(void* cls) {
    auto* stream = static_cast<LiveStream*>(cls);
    {
      std::lock_guard lock(stream->server->mutex_);
      stream->server->streams_.erase(stream);
    }
    delete stream;
  }

  MHD_Result StartStream(MHD_Connection* connection) {
    auto* stream = new LiveStream;
    stream->server = this;
    stream->connection = connection;
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock,
                                                               &ReadStream, stream, &FreeStream);
    if (response == nullptr) {
      delete stream;
      return MHD_NO;
    }
    {
      std::lock_guard lock(mutex_);
      streams_.insert(stream);
    }
    AddHeaders(response, kEventStreamType, "no-store");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
  }

  static void AddHeaders(MHD_Response* response, const char* contentType, const char* cache) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    MHD_add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
  }

  // `body` compressed for a client that takes it (a short answer gains
  // nothing): packed now, or taken from `served`, which packs once.
  static MHD_Result Send(MHD_Connection* connection, unsigned status, const char* contentType,
                         std::string_view body, MHD_ResponseMemoryMode memory,
                         const char* cache = "no-cache", const ServedText* served = nullptr) {
    std::optional<std::string> packedNow;
    std::string_view packed;
    const bool worthPacking = body.size() >= kPackFrom;
    if (worthPacking) {
      const char* accepted =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
      if (accepted != nullptr && AcceptsGzip(accepted)) {
        if (served != nullptr)
          packed = served->Packed();
        else if ((packedNow = Gzip(body)))
          packed = *packedNow;
      }
    }
    if (!packed.empty()) {
      body = packed;
      memory = MHD_RESPMEM_MUST_COPY;
    }
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), memory);
    if (response == nullptr) return MHD_NO;
    AddHeaders(response, contentType, cache);
    if (worthPacking) MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
    if (!packed.empty())
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
      MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
  }

  static MHD_Result Send(MHD_Connection* connection, unsigned status, const char* contentType,
                         const ServedText& served, const char* cache) {
    return Send(connection, status, contentType, served.Text(), MHD_RESPMEM_MUST_COPY, cache,
                &served);
  }

  static MHD_Result Refuse(MHD_Connection* connection, unsigned status, std::string_view text) {
    return Send(connection, status, kTextType, text, MHD_RESPMEM_PERSISTENT, "no-store");
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char*, size_t* uploadSize,
                              void** requestState) {
    Impl& server = *static_cast<Impl*>(cls);
    // The first call comes with the headers: a request the board will not
    // take is answered then, with its body unread, and closed after the
    // answer. The second call, once the (empty) body is in, answers the rest.
    if (*requestState == nullptr) {
      *requestState = connection;
      server.SetRequestDue(connection, false);
      return server.Check(connection, method);
    }
    *uploadSize = 0;
    return server.Answer(connection, url, method);
  }

  MHD_Result Check(MHD_Connection* connection, std::string_view method) {
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
      return Refuse(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                    "The board only shows; it takes nothing.\n");
    if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) >
        limits_.headerCount)
      return Refuse(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "Too many headers.\n");
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                    MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr ||
        (length != nullptr && std::string_view(length) != "0"))
      return Refuse(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                    "A request to the board has no body.\n");
    return MHD_YES;
  }

  MHD_Result Answer(MHD_Connection* connection, std::string_view url, std::string_view method) {
    for (size_t file = 0; file < PageFiles().size(); ++file)
      if (url == PageFiles()[file].path)
        return Send(connection, MHD_HTTP_OK, PageFiles()[file].contentType.data(),
                    PageFiles()[file].body, MHD_RESPMEM_PERSISTENT, "no-cache", &pageFiles_[file]);
    if (url == "/events") {
      if (method == MHD_HTTP_METHOD_HEAD)
        return Send(connection, MHD_HTTP_OK, kEventStreamType, "", MHD_RESPMEM_PERSISTENT,
                    "no-store");
      return StartStream(connection);
    }
    // The page counts down to the time limits and shows the time on the
    // board's clock, whatever the clock of the phone says.
    if (url == "/api/clock")
      return Send(connection, MHD_HTTP_OK, kJsonType,
                  R"({"utc":)" + std::to_string(clock_.UtcSeconds()) + "}", MHD_RESPMEM_MUST_COPY,
                  "no-store");
    const std::shared_ptr<const Snapshot> snapshot = Current();
    if (url == "/results.xml")
      return Send(connection, snapshot->resultListStatus,
                  snapshot->resultListStatus == MHD_HTTP_OK ? kXmlType : kTextType,
                  snapshot->resultList, "no-store");
    if (url == "/print")
      return snapshot->printStatus == MHD_HTTP_OK
                 ? Send(connection, MHD_HTTP_OK, kHtmlType, snapshot->printPage, "no-store")
                 : Send(connection, snapshot->printStatus, kTextType, snapshot->resultList,
                        "no-store");
    const ServedText* json = url == "/api/reads"     ? &snapshot->readsJson
                             : url == "/api/ranking" ? &snapshot->rankingJson
                             : url == "/api/board"   ? &snapshot->boardJson
                                                     : nullptr;
    if (json != nullptr) return Send(connection, MHD_HTTP_OK, kJsonType, *json, "no-store");
    if (const std::shared_ptr<const Document> document = DocumentAt(url))
      return Send(connection, MHD_HTTP_OK, document->contentType.c_str(), document->body,
                  MHD_RESPMEM_MUST_COPY, "no-store");
    return Refuse(connection, MHD_HTTP_NOT_FOUND, "Not found.\n");
  }
};

namespace {

// Addresses are compared as they were sent: none of the board's own needs an
// escape, so an escaped one (an encoded slash or dot, a NUL) matches nothing.
size_t KeepEscaped(void*, MHD_Connection*, char* text) { return std::strlen(text); }

}  // namespace

BoardServer::BoardServer(const std::string& address, uint16_t port, ServerLimits limits,
                         std::shared_ptr<const Snapshot> first, const clock::Clock& clock)
    : impl_(std::make_unique<Impl>(limits, std::move(first), clock)) {
  const std::string where = address + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (error != 0) throw std::runtime_error(where + ": " + LookupFailure(error));
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
  impl_->daemon_ = MHD_start_daemon(
      flags, port, nullptr, nullptr, &Impl::OnRequest, impl_.get(), MHD_OPTION_SOCK_ADDR,
      found->ai_addr, MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(limits.clientTimeout.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits.requestBytes, MHD_OPTION_CONNECTION_LIMIT, limits.connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connectionsPerAddress,
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, impl_.get(), MHD_OPTION_NOTIFY_COMPLETED,
      &Impl::OnAnswered, impl_.get(), MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscaped, nullptr,
      MHD_OPTION_END);
  freeaddrinfo(found);
  if (impl_->daemon_ == nullptr)
    throw std::runtime_error(where +
                             ": cannot listen there (in use, or not an address of this computer)");
}

BoardServer::~BoardServer() {
  {
    std::lock_guard lock(impl_->mutex_);
    impl_->closing_ = true;
  }
  // MHD must not be stopped with a connection suspended.
  impl_->ResumeStreams([](const LiveStream&) { return true; });
  MHD_stop_daemon(impl_->daemon_);
}

uint16_t BoardServer::Port() const {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon_, MHD_DAEMON_INFO_BIND_PORT);
  return info == nullptr ? 0 : info->port;
}

unsigned BoardServer::Connections() const {
  const MHD_DaemonInfo* info =
      MHD_get_daemon_info(impl_->daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
  return info == nullptr ? 0 : info->num_connections;
}

void BoardServer::Publish(std::shared_ptr<const Snapshot> snapshot) {
  {
    std::lock_guard lock(impl_->mutex_);
    if (snapshot->changeEvent) {
      impl_->changes_.push_back({snapshot->changeFrom, snapshot->version, snapshot->changeEvent});
      if (impl_->changes_.size() > kChangesKept) impl_->changes_.pop_front();
    }
    impl_->current_ = std::move(snapshot);
  }
  impl_->ResumeStreams([](const LiveStream&) { return true; });
}

void BoardServer::PublishDocument(const std::string& path, std::string contentType,
                                  std::string body) {
  auto document = std::make_shared<const Impl::Document>(
      Impl::Document{std::move(contentType), std::move(body)});
  std::lock_guard lock(impl_->mutex_);
  impl_->documents_[path] = std::move(document);
}

void BoardServer::Tick() {
  const clock::SteadyTime due = impl_->clock_.Now() - impl_->limits_.heartbeat;
  impl_->ResumeStreams([due](LiveStream& stream) {
    if (stream.lastSent > due) return false;
    stream.heartbeatDue = true;
    return true;
  });
  impl_->CutOffLateRequests();
}

}  // namespace vintok::board
