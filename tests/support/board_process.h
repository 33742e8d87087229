#pragma once

// vintok-board as a real process for the hub's end-to-end test and
// benchmark: started on a free loopback port, which it names on its standard
// output; its standard error goes to a file to read. Stopped as Ctrl+C stops
// it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace vintok::testing {

class BoardProcess {
 public:
  // Starts `program` with `args` and "--listen 127.0.0.1:0"; waits until it
  // names its address.
  BoardProcess(const std::string& program, std::vector<std::string> args, const std::string& log) {
    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), {"--listen", "127.0.0.1:0"});
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    try {
      pid_ = SpawnChild(std::move(command), actions);
    } catch (const std::runtime_error&) {
      close(out[0]);
      close(out[1]);
      throw;
    }
    close(out[1]);
    out_ = out[0];
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/)");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    std::string& said = said_;
    std::smatch found;
    while (!std::regex_search(said, found, address)) {
      pollfd ready{out_, POLLIN, 0};
      char buffer[4096];
      const ssize_t got = poll(&ready, 1, 1000) > 0 ? read(out_, buffer, sizeof buffer) : -1;
      if (got == 0 || std::chrono::steady_clock::now() > until)
        throw std::runtime_error("vintok-board did not start; see " + log);
      if (got > 0) said.append(buffer, static_cast<size_t>(got));
    }
    port_ = static_cast<uint16_t>(std::stoi(found[1].str()));
  }
  ~BoardProcess() {
    if (pid_ > 0) Stop();
    if (out_ >= 0) close(out_);
  }
  BoardProcess(const BoardProcess&) = delete;
  BoardProcess& operator=(const BoardProcess&) = delete;

  uint16_t Port() const { return port_; }
  // What it said on its standard output up to naming its address.
  const std::string& Said() const { return said_; }
  pid_t Pid() const { return pid_; }

  // Asks it to end as Ctrl+C does; its exit status.
  int Stop() {
    ::kill(pid_, SIGINT);
    const int status = WaitForChild(pid_);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  uint16_t port_ = 0;
  std::string said_;
};

}  // namespace vintok::testing
