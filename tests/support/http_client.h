#pragma once

// A bare HTTP/1.1 client over a loopback socket for the board's tests and
// benchmark: it sends exactly the bytes it is given, so that a test can send
// what no well-behaved client would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vintok::testing {

class Connection {
 public:
  // `from`: the loopback address to connect from ("127.0.0.2"), so that a
  // test can be several clients; none: 127.0.0.1.
  explicit Connection(uint16_t port, int receiveBuffer = 0, const char* from = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    if (receiveBuffer > 0)
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
          bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd_);
        throw std::runtime_error(std::string("bind ") + from);
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      throw std::runtime_error("connect");
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  int Fd() const { return fd_; }

  // False when the board closed the connection meanwhile.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // What arrives within `wait`, until the board closes the connection or
  // `enough` says so. `closed` tells whether the board closed it.
  template <typename Enough>
  std::string Receive(std::chrono::milliseconds wait, Enough enough, bool* closed = nullptr) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + wait;
    if (closed != nullptr) *closed = false;
    while (!enough(text)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[65536];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        if (closed != nullptr) *closed = true;
        break;
      }
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

  // Everything until the board closes the connection.
  std::string ReceiveAll(std::chrono::milliseconds wait, bool* closed = nullptr) {
    return Receive(
        wait, [](const std::string&) { return false; }, closed);
  }

 private:
  int fd_ = -1;
};

// One whole request on a connection of its own; the answer as it came.
inline std::string Exchange(uint16_t port, std::string_view request,
                            std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
  Connection connection(port);
  connection.Send(request);
  return connection.ReceiveAll(wait);
}

inline std::string Get(uint16_t port, std::string_view path) {
  return Exchange(
      port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n");
}

inline std::string StatusLine(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

inline std::string Body(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

inline std::string Header(const std::string& answer, const std::string& name) {
  const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  const size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

}  // namespace vintok::testing
