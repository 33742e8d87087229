#pragma once

// vintok-board as a real process for the hub's end-to-end test and
// benchmark: started on a free loopback port, which it names on its standard
// output; its standard error goes to a file to read. Stopped as Ctrl+C stops
// it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vintok::testing {

class BoardProcess {
 public:
  // Starts `program` with `args` and "--listen 127.0.0.1:0"; waits until it
  // names its address.
  BoardProcess(const std::string& program, std::vector<std::string> args, const std::string& log) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--listen", "127.0.0.1:0"});
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (error != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + program);
    }
    out_ = out[0];
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/)");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string said;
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

  // Asks it to end as Ctrl+C does; its exit status.
  int Stop() {
    ::kill(pid_, SIGINT);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  uint16_t port_ = 0;
};

}  // namespace vintok::testing
