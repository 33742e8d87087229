#pragma once

// The one seam to the hub's PostgreSQL server: a connection through libpq
// and the few calls the hub's programs make on it.

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"

struct pg_conn;
struct pg_result;

namespace vintok::hub {

// A refusal of the server or a lost connection, with the server's own words
// (or libpq's), on one line without control characters.
class HubError : public std::runtime_error {
 public:
  enum class Kind {
    Refused,      // the server answered no (rights, a password, a full disk, ...)
    Silent,       // the hub cannot be reached, stopped answering, or the connection broke
    BadConninfo,  // the connection string itself is wrong: trying again never helps
  };
  explicit HubError(const std::string& message, Kind kind = Kind::Refused, std::string code = {})
      : std::runtime_error(message), kind_(kind), code_(std::move(code)) {}

  Kind WhatKind() const { return kind_; }
  // The server's SQLSTATE of a refusal ("42501"), or nothing.
  const std::string& Code() const { return code_; }

 private:
  Kind kind_;
  std::string code_;
};

// A failure as the programs name it: "the hub refused: <reason>", or "the
// hub does not answer: <why>" when it was silent.
std::string FailureText(const HubError& failure);

// How long a statement may go without an answer before the hub is taken for
// silent (a frozen server, a cable pulled without a goodbye). Far above any
// statement of these programs on a working hub.
inline constexpr std::chrono::milliseconds kAnswerWait{15000};

// The rows of one statement, every value in its text form.
class HubRows {
 public:
  explicit HubRows(pg_result* result);
  ~HubRows();
  HubRows(HubRows&& other) noexcept;
  HubRows(const HubRows&) = delete;
  HubRows& operator=(const HubRows&) = delete;
  HubRows& operator=(HubRows&&) = delete;

  int Count() const;
  bool IsNull(int row, int column) const;
  std::string Text(int row, int column) const;
  std::string Bytes(int row, int column) const;  // a bytea value's bytes
  long long Number(int row, int column) const;

 private:
  pg_result* result_;
};

// Whether `conninfo` is a connection string libpq can read: nothing when it
// is, what is wrong with it when not.
std::optional<std::string> ConninfoMistake(const std::string& conninfo);

// A parameter of a statement: text, or bytes sent as they are.
struct HubValue {
  std::string bytes;
  bool binary = false;
  static HubValue Text(std::string text) { return {std::move(text), false}; }
  static HubValue Bytes(std::string bytes) { return {std::move(bytes), true}; }
};

class HubConnection {
 public:
  // Connects with a libpq connection string ("host=hub dbname=event
  // user=station1", or a postgresql:// URI), so that password files, TLS
  // and the PG* variables work as PostgreSQL users expect. Unless the
  // string says otherwise, a connection attempt gives up after 10 s and TCP
  // keep-alives (10 s idle, then every 5 s, 3 lost) and a 20 s limit on
  // unacknowledged data name a vanished hub within about 25 s. The answer
  // wait and every wait for the server pass on `clock`. Throws HubError with
  // the server's reason.
  HubConnection(const std::string& conninfo, clock::Clock& clock,
                std::chrono::milliseconds answerWait = kAnswerWait);
  ~HubConnection();
  HubConnection(const HubConnection&) = delete;
  HubConnection& operator=(const HubConnection&) = delete;

  // Runs one statement with its parameters ($1, $2, ...). Throws HubError when the server refuses
  // it, the connection is lost or no answer comes within the answer wait
  // (the connection is of no use after that).
  HubRows Run(std::string_view sql, const std::vector<HubValue>& values = {});
  // Runs statements without parameters, several at once.
  void RunScript(const std::string& sql);

  // Runs `work` in one transaction: committed when it returns, rolled back
  // when it throws, whatever it throws, so that the connection is never left
  // inside a transaction that a later statement would join.
  template <typename Work>
  void InTransaction(Work work) {
    RunScript("BEGIN");
    try {
      work();
      RunScript("COMMIT");
    } catch (...) {
      RollBack();
      throw;
    }
  }

  // Waits up to `wait` for a notification on a channel this connection
  // listens to (LISTEN); its payload, or nothing when none came.
  std::optional<std::string> AwaitNotification(std::chrono::milliseconds wait);

 private:
  void RollBack();
  // Sends what libpq holds, then gathers every result of the statement(s)
  // sent; the last one, or HubError for the first refusal.
  pg_result* Gather();
  // Waits for the socket to be ready for `events` until the answer wait
  // ends.
  void AwaitSocket(short events, clock::SteadyTime until);
  [[noreturn]] void Lost();

  pg_conn* conn_;
  clock::Clock& clock_;
  std::chrono::milliseconds answerWait_;
  bool silent_ = false;  // an answer did not come: the connection is of no use
};

}  // namespace vintok::hub
