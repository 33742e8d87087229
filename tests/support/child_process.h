#pragma once

// Starting one of our programs as a real child process and waiting for its
// end, for the tests and benchmarks that run vintok-sync or vintok-board
// beside them.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vintok::testing {

// Starts `command` (the program first, then its arguments) with `actions`,
// which it destroys; throws naming the program when it cannot start.
inline pid_t SpawnChild(std::vector<std::string> command, posix_spawn_file_actions_t& actions) {
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + command[0]);
  return pid;
}

// Waits until `pid` has ended; its exit status, or -1 when a signal ended it.
inline int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vintok::testing
