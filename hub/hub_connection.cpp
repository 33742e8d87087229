#include "hub/hub_connection.h"

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>

#include <algorithm>
#include <climits>
#include <system_error>
#else
#include <poll.h>

#include <cerrno>
#include <cstring>
#endif

#include <cstdlib>

namespace vintok::hub {
namespace {

// Waits on the hub's socket until it is ready or `until` has passed: above 0
// ready, 0 passed, below 0 failed (RetryWait and WaitFailure then say what
// to do). The clock waits on descriptors on POSIX systems; Windows waits on
// its sockets itself, with the same rounding.
#ifdef _WIN32
int AwaitSocketEvents(clock::Clock& clock, int socket, short events, clock::SteadyTime until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock.Now()).count();
  const int milliseconds = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
  WSAPOLLFD entry{static_cast<SOCKET>(socket), events, 0};
  return WSAPoll(&entry, 1, milliseconds);
}
bool RetryWait() { return WSAGetLastError() == WSAEINTR; }
std::string WaitFailure() { return std::system_category().message(WSAGetLastError()); }
#else
int AwaitSocketEvents(clock::Clock& clock, int socket, short events, clock::SteadyTime until) {
  pollfd entry{socket, events, 0};
  return clock.Poll(entry, until);
}
bool RetryWait() { return errno == EINTR; }
std::string WaitFailure() { return std::strerror(errno); }
#endif

// A message of the server or of libpq on one line: tabs, line ends and other
// control characters become single spaces, so that a log line stays a line.
std::string OneLine(const char* message) {
  std::string text;
  for (const char* c = message != nullptr ? message : ""; *c != '\0'; ++c) {
    const bool blank = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f || *c == ' ';
    if (!blank)
      text += *c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "no reason given" : text;
}

// A failed connection attempt: refused when the server itself said no (its
// messages come as "FATAL:"), silent when it could not be reached or said
// nothing in time.
HubError ConnectFailure(PGconn* conn) {
  const std::string reason = OneLine(PQerrorMessage(conn));
  const bool answered = reason.find("FATAL: ") != std::string::npos;
  return HubError(reason, answered ? HubError::Kind::Refused : HubError::Kind::Silent);
}

// What the server said to a statement: its message alone, without the
// "ERROR:" and the context lines, with its SQLSTATE.
HubError Refusal(PGconn* conn, const PGresult* result) {
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (primary == nullptr || PQstatus(conn) == CONNECTION_BAD)
    return HubError(OneLine(primary != nullptr ? primary : PQerrorMessage(conn)),
                    HubError::Kind::Silent);
  return HubError(OneLine(primary), HubError::Kind::Refused, code != nullptr ? code : "");
}

}  // namespace

std::string FailureText(const HubError& failure) {
  return std::string(failure.WhatKind() == HubError::Kind::Silent ? "the hub does not answer: "
                                                                  : "the hub refused: ") +
         failure.what();
}

std::optional<std::string> ConninfoMistake(const std::string& conninfo) {
  char* mistake = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &mistake);
  if (options != nullptr) {
    PQconninfoFree(options);
    return std::nullopt;
  }
  std::string text = mistake != nullptr ? OneLine(mistake) : "out of memory";
  PQfreemem(mistake);
  return text;
}

HubRows::HubRows(pg_result* result) : result_(result) {}
HubRows::~HubRows() { PQclear(result_); }
HubRows::HubRows(HubRows&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }

int HubRows::Count() const { return PQntuples(result_); }
bool HubRows::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
std::string HubRows::Text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column),
                     static_cast<size_t>(PQgetlength(result_, row, column)));
}
std::string HubRows::Bytes(int row, int column) const {
  size_t length = 0;
  unsigned char* bytes = PQunescapeBytea(
      reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column)), &length);
  if (bytes == nullptr) throw HubError("out of memory");
  std::string result(reinterpret_cast<const char*>(bytes), length);
  PQfreemem(bytes);
  return result;
}
long long HubRows::Number(int row, int column) const {
  return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

HubConnection::HubConnection(const std::string& conninfo, clock::Clock& clock,
                             std::chrono::milliseconds answerWait)
    : conn_(nullptr), clock_(clock), answerWait_(answerWait) {
  if (const std::optional<std::string> mistake = ConninfoMistake(conninfo))
    throw HubError(*mistake, HubError::Kind::BadConninfo);
  // The defaults come first: what the connection string says replaces them.
  const char* const keys[] = {
      "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
      "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
  const char* const values[] = {"10", "1", "10", "5", "3", "20000", conninfo.c_str(), nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (conn_ == nullptr) throw HubError("out of memory");
  if (PQstatus(conn_) != CONNECTION_OK) {
    const HubError failure = ConnectFailure(conn_);
    PQfinish(conn_);
    throw failure;
  }
  // Notices (a table that exists already, and the like) are the
  // organiser's business, not the station's standard error.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // Never blocked on a socket: every wait below has its end.
  PQsetnonblocking(conn_, 1);
}

HubConnection::~HubConnection() { PQfinish(conn_); }

void HubConnection::Lost() {
  silent_ = true;
  throw HubError("no answer for " + std::to_string(answerWait_.count() / 1000) + " s",
                 HubError::Kind::Silent);
}

void HubConnection::AwaitSocket(short events, clock::SteadyTime until) {
  for (;;) {
    if (clock_.Now() >= until) Lost();
    const int ready = AwaitSocketEvents(clock_, PQsocket(conn_), events, until);
    if (ready > 0) return;
    if (ready < 0 && !RetryWait()) throw HubError(WaitFailure(), HubError::Kind::Silent);
  }
}

pg_result* HubConnection::Gather() {
  const clock::SteadyTime until = clock_.Now() + answerWait_;
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed < 0) throw HubError(OneLine(PQerrorMessage(conn_)), HubError::Kind::Silent);
    if (flushed == 0) break;
    AwaitSocket(POLLIN | POLLOUT, until);
    if (PQconsumeInput(conn_) == 0)
      throw HubError(OneLine(PQerrorMessage(conn_)), HubError::Kind::Silent);
  }
  PGresult* last = nullptr;
  std::optional<HubError> refusal;
  for (;;) {
    while (PQisBusy(conn_) != 0) {
      AwaitSocket(POLLIN, until);
      if (PQconsumeInput(conn_) == 0) {
        PQclear(last);
        throw HubError(OneLine(PQerrorMessage(conn_)), HubError::Kind::Silent);
      }
    }
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) break;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !refusal)
      refusal = Refusal(conn_, result);
    PQclear(last);
    last = result;
  }
  if (refusal) {
    PQclear(last);
    throw *refusal;
  }
  if (last == nullptr) throw HubError(OneLine(PQerrorMessage(conn_)), HubError::Kind::Silent);
  return last;
}

HubRows HubConnection::Run(std::string_view sql, const std::vector<HubValue>& values) {
  if (silent_) Lost();
  std::vector<const char*> data;
  std::vector<int> lengths, formats;
  for (const HubValue& value : values) {
    data.push_back(value.bytes.c_str());
    lengths.push_back(static_cast<int>(value.bytes.size()));
    formats.push_back(value.binary ? 1 : 0);
  }
  if (PQsendQueryParams(conn_, std::string(sql).c_str(), static_cast<int>(values.size()), nullptr,
                        data.data(), lengths.data(), formats.data(), 0) == 0)
    throw HubError(OneLine(PQerrorMessage(conn_)), HubError::Kind::Silent);
  return HubRows(Gather());
}

void HubConnection::RunScript(const std::string& sql) {
  if (silent_) Lost();
  if (PQsendQuery(conn_, sql.c_str()) == 0)
    throw HubError(OneLine(PQerrorMessage(conn_)), HubError::Kind::Silent);
  PQclear(Gather());
}

void HubConnection::RollBack() {
  try {
    RunScript("ROLLBACK");
  } catch (const HubError&) {
    // The connection is gone; the server rolls back by itself.
  }
}

std::optional<std::string> HubConnection::AwaitNotification(std::chrono::milliseconds wait) {
  if (silent_) Lost();
  clock::SteadyTime until = clock_.Now() + wait;
  for (;;) {
    if (PQconsumeInput(conn_) == 0)
      throw HubError(OneLine(PQerrorMessage(conn_)), HubError::Kind::Silent);
    if (PGnotify* notify = PQnotifies(conn_)) {
      std::string payload = notify->extra;
      PQfreemem(notify);
      return payload;
    }
    const int ready = AwaitSocketEvents(clock_, PQsocket(conn_), POLLIN, until);
    if (ready <= 0) return std::nullopt;
    // Something came: what is there is looked at once more, without waiting.
    until = clock_.Now();
  }
}

}  // namespace vintok::hub
