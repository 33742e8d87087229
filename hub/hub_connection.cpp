#include "hub/hub_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>

namespace vintok::hub {
namespace {

// The server's message, on one line.
std::string OneLine(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text.empty() ? "no reason given" : text;
}

// What the server said to a statement: its message alone, without the
// "ERROR:" and the context lines; libpq's own words when the connection was
// lost.
std::string Refusal(PGconn* conn, const PGresult* result) {
  const char* primary =
      result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  return OneLine(primary != nullptr ? primary : PQerrorMessage(conn));
}

}  // namespace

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

HubConnection::HubConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
  if (conn_ == nullptr) throw HubError("out of memory");
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string reason = OneLine(PQerrorMessage(conn_));
    PQfinish(conn_);
    throw HubError(reason);
  }
  // Notices (a table that exists already, and the like) are the
  // organiser's business, not the station's standard error.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
}

HubConnection::~HubConnection() { PQfinish(conn_); }

HubRows HubConnection::Run(std::string_view sql, const std::vector<HubValue>& values) {
  std::vector<const char*> data;
  std::vector<int> lengths, formats;
  for (const HubValue& value : values) {
    data.push_back(value.bytes.c_str());
    lengths.push_back(static_cast<int>(value.bytes.size()));
    formats.push_back(value.binary ? 1 : 0);
  }
  PGresult* result = PQexecParams(conn_, std::string(sql).c_str(), static_cast<int>(values.size()),
                                  nullptr, data.data(), lengths.data(), formats.data(), 0);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const std::string reason = Refusal(conn_, result);
    PQclear(result);
    throw HubError(reason);
  }
  return HubRows(result);
}

void HubConnection::RunScript(const std::string& sql) {
  PGresult* result = PQexec(conn_, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const std::string reason = Refusal(conn_, result);
    PQclear(result);
    throw HubError(reason);
  }
  PQclear(result);
}

void HubConnection::RollBack() {
  try {
    RunScript("ROLLBACK");
  } catch (const HubError&) {
    // The connection is gone; the server rolls back by itself.
  }
}

std::optional<std::string> HubConnection::AwaitNotification(std::chrono::milliseconds wait) {
  for (;;) {
    if (PQconsumeInput(conn_) == 0) throw HubError(OneLine(PQerrorMessage(conn_)));
    if (PGnotify* notify = PQnotifies(conn_)) {
      std::string payload = notify->extra;
      PQfreemem(notify);
      return payload;
    }
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    const int ready = ::poll(&socket, 1, static_cast<int>(wait.count()));
    if (ready <= 0) return std::nullopt;
    wait = std::chrono::milliseconds(0);
  }
}

}  // namespace vintok::hub
