#pragma once

// vintok-sync as a real process, for the tests that need it to run beside
// them, be killed or refuse: its standard error goes to a file to read.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"

namespace vintok::testing {

class SyncProcess {
 public:
  // Starts vintok-sync with `args`; its standard error (and output) goes to
  // `log`, appended.
  SyncProcess(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> command{VINTOK_SYNC_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_ = SpawnChild(std::move(command), actions);
  }
  ~SyncProcess() {
    if (pid_ > 0) Kill();
  }
  SyncProcess(const SyncProcess&) = delete;
  SyncProcess& operator=(const SyncProcess&) = delete;

  // Freezes it (SIGSTOP), as a laptop that lost power leaves its
  // connections, or lets it go on (SIGCONT).
  void Signal(int signal) { ::kill(pid_, signal); }

  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  // Its exit status, once it has ended; -1 when killed.
  int Wait() {
    const int status = WaitForChild(pid_);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace vintok::testing
