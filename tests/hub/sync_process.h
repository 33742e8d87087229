#pragma once

// vintok-sync as a real process, for the tests that need it to run beside
// them, be killed or refuse: its standard error goes to a file to read.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_bytes.h"

extern char** environ;

namespace vintok::testing {

class SyncProcess {
 public:
  // Starts vintok-sync with `args`; its standard error (and output) goes to
  // `log`, appended.
  SyncProcess(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> all{VINTOK_SYNC_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + all[0]);
  }
  ~SyncProcess() {
    if (pid_ > 0) Kill();
  }
  SyncProcess(const SyncProcess&) = delete;
  SyncProcess& operator=(const SyncProcess&) = delete;

  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  // Its exit status, once it has ended; -1 when killed.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace vintok::testing
