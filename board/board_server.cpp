#include "board/board_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "board/gzip.h"
#include "board/page_files.h"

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
// A comment line: keeps the stream from timing out and finds pages that left.
constexpr std::string_view kHeartbeat = ":\n\n";

}  // namespace

// A live stream waits, suspended, until there is something to send. What it
// sends points into the snapshot it keeps, so that every stream shares one
// copy of each change.
struct LiveStream {
  BoardServer::Impl* server = nullptr;
  MHD_Connection* connection = nullptr;
  uint64_t sentVersion = 0;
  bool started = false;
  bool suspended = false;
  bool heartbeatDue = false;
  clock::SteadyTime lastSent;
  std::shared_ptr<const Snapshot> sending;
  std::string_view pending[2];  // what the stream still has to send, in order
};

class BoardServer::Impl {
 public:
  Impl(ServerLimits limits, std::shared_ptr<const Snapshot> first, const clock::Clock& clock)
      : limits_(limits), clock_(clock), current_(std::move(first)) {}

  const ServerLimits limits_;
  const clock::Clock& clock_;
  MHD_Daemon* daemon_ = nullptr;

  std::mutex mutex_;  // guards what follows
  std::shared_ptr<const Snapshot> current_;
  std::set<LiveStream*> streams_;
  bool closing_ = false;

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

  // Fills the stream's pending text with what is new, or suspends it.
  // Called with the lock held.
  bool TakeNext(LiveStream& stream) {
    std::string_view first, second;
    if (!stream.started || current_->version != stream.sentVersion) {
      first = stream.started ? "" : kStreamStart;
      second = current_->liveEvent;
      stream.started = true;
      stream.sentVersion = current_->version;
      stream.sending = current_;
    } else if (stream.heartbeatDue) {
      first = kHeartbeat;
      stream.sending.reset();
    } else {
      return false;
    }
    stream.pending[0] = first;
    stream.pending[1] = second;
    stream.heartbeatDue = false;
    stream.lastSent = clock_.Now();
    return true;
  }

  static ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
    auto& stream = *static_cast<LiveStream*>(cls);
    Impl& server = *stream.server;
    std::lock_guard lock(server.mutex_);
    if (stream.pending[0].empty() && stream.pending[1].empty()) {
      if (server.closing_) return MHD_CONTENT_READER_END_OF_STREAM;
      if (!server.TakeNext(stream)) {
        stream.sending.reset();
        stream.suspended = true;
        MHD_suspend_connection(stream.connection);
        return 0;
      }
    }
    size_t count = 0;
    for (std::string_view& part : stream.pending) {
      const size_t take = std::min(max - count, part.size());
      if (take == 0) continue;  // an empty part may have no data at all
      std::memcpy(buffer + count, part.data(), take);
      part.remove_prefix(take);
      count += take;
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
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024,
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

  static MHD_Result Send(MHD_Connection* connection, unsigned status, const char* contentType,
                         std::string_view body, MHD_ResponseMemoryMode memory,
                         const char* cache = "no-cache") {
    // Compressed for a client that takes it; a short answer gains nothing.
    std::optional<std::string> packed;
    const bool worthPacking = body.size() >= kPackFrom;
    if (worthPacking) {
      const char* accepted =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
      if (accepted != nullptr && AcceptsGzip(accepted)) packed = Gzip(body);
    }
    if (packed) {
      body = *packed;
      memory = MHD_RESPMEM_MUST_COPY;
    }
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), memory);
    if (response == nullptr) return MHD_NO;
    AddHeaders(response, contentType, cache);
    if (worthPacking) MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
    if (packed) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
      MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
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
    for (const PageFile& file : PageFiles())
      if (url == file.path)
        return Send(connection, MHD_HTTP_OK, file.contentType.data(), file.body,
                    MHD_RESPMEM_PERSISTENT);
    if (url == "/events") {
      if (method == MHD_HTTP_METHOD_HEAD)
        return Send(connection, MHD_HTTP_OK, kEventStreamType, "", MHD_RESPMEM_PERSISTENT,
                    "no-store");
      return StartStream(connection);
    }
    const std::shared_ptr<const Snapshot> snapshot = Current();
    if (url == "/results.xml")
      return Send(connection, snapshot->resultListStatus,
                  snapshot->resultListStatus == MHD_HTTP_OK ? kXmlType : kTextType,
                  snapshot->resultList, MHD_RESPMEM_MUST_COPY, "no-store");
    if (url == "/print")
      return snapshot->printStatus == MHD_HTTP_OK
                 ? Send(connection, MHD_HTTP_OK, kHtmlType, snapshot->printPage,
                        MHD_RESPMEM_MUST_COPY, "no-store")
                 : Send(connection, snapshot->printStatus, kTextType, snapshot->resultList,
                        MHD_RESPMEM_MUST_COPY, "no-store");
    const std::string* json = url == "/api/reads"     ? &snapshot->readsJson
                              : url == "/api/ranking" ? &snapshot->rankingJson
                              : url == "/api/board"   ? &snapshot->boardJson
                                                      : nullptr;
    if (json != nullptr)
      return Send(connection, MHD_HTTP_OK, kJsonType, *json, MHD_RESPMEM_MUST_COPY, "no-store");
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
  if (error != 0) throw std::runtime_error(where + ": " + gai_strerror(error));
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
  impl_->daemon_ = MHD_start_daemon(
      flags, port, nullptr, nullptr, &Impl::OnRequest, impl_.get(), MHD_OPTION_SOCK_ADDR,
      found->ai_addr, MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(limits.clientTimeout.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits.requestBytes, MHD_OPTION_CONNECTION_LIMIT, limits.connections,
      MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscaped, nullptr, MHD_OPTION_END);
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
    impl_->current_ = std::move(snapshot);
  }
  impl_->ResumeStreams([](const LiveStream&) { return true; });
}

void BoardServer::Tick() {
  const clock::SteadyTime due = impl_->clock_.Now() - impl_->limits_.heartbeat;
  impl_->ResumeStreams([due](LiveStream& stream) {
    if (stream.lastSent > due) return false;
    stream.heartbeatDue = true;
    return true;
  });
}

}  // namespace vintok::board
