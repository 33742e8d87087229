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

struct pg_conn;
struct pg_result;

namespace vintok::hub {

// A refusal of the server or a lost connection, with the server's own words.
class HubError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  // and the PG* variables work as PostgreSQL users expect. Throws HubError
  // with the server's reason.
  explicit HubConnection(const std::string& conninfo);
  ~HubConnection();
  HubConnection(const HubConnection&) = delete;
  HubConnection& operator=(const HubConnection&) = delete;

  // Runs one statement with its parameters ($1, $2, ...). Throws HubError when the server refuses
  // it or the connection is lost.
  HubRows Run(std::string_view sql, const std::vector<HubValue>& values = {});
  // Runs statements without parameters, several at once.
  void RunScript(const std::string& sql);

  // Runs `work` in one transaction: committed when it returns, rolled back
  // when it throws.
  template <typename Work>
  void InTransaction(Work work) {
    RunScript("BEGIN");
    try {
      work();
      RunScript("COMMIT");
    } catch (const HubError&) {
      RollBack();
      throw;
    }
  }

  // Waits up to `wait` for a notification on a channel this connection
  // listens to (LISTEN); its payload, or nothing when none came.
  std::optional<std::string> AwaitNotification(std::chrono::milliseconds wait);

 private:
  void RollBack();

  pg_conn* conn_;
};

}  // namespace vintok::hub
