#pragma once

// A PostgreSQL cluster of the test's own: initdb and pg_ctl in a temporary
// folder, listening only on a Unix socket in that folder (no TCP port to
// collide with other tests), run as an unprivileged user when the tests run
// as root (the server refuses to run as root). Stopped and removed at the
// end.

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_bytes.h"

namespace vintok::testing {

class TestCluster {
 public:
  TestCluster() {
    char folder[] = "/tmp/vintok-hub-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("no temporary folder for the cluster");
    dir_ = folder;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr) throw std::runtime_error("no user 'nobody' to run the cluster as");
      if (chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + dir_ + " to nobody");
      asUser_ = "runuser -u nobody -- ";
    }
    Command("initdb -D " + dir_ + "/data -U postgres -A trust -E UTF8 --locale=C --no-sync");
    // The superuser comes in without a password; every other role needs one.
    std::ofstream(dir_ + "/data/pg_hba.conf", std::ios::trunc)
        << "local all postgres trust\nlocal all all scram-sha-256\n";
    Start();
  }
  ~TestCluster() {
    try {
      Stop();
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TestCluster(const TestCluster&) = delete;
  TestCluster& operator=(const TestCluster&) = delete;

  // The connection string of `user` (with `password`, when given) to the
  // database "postgres".
  std::string Conninfo(const std::string& user = "postgres",
                       const std::string& password = "") const {
    return "host=" + dir_ + " port=5432 dbname=postgres user=" + user +
           (password.empty() ? "" : " password=" + password) + " connect_timeout=5";
  }

  void Start() {
    Command("pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 -o \"" +
            "-c listen_addresses='' -k " + dir_ + " -p 5432 -c fsync=off\" start");
    running_ = true;
  }
  // Stops at once, as a crash or a pulled cable would: no goodbye to the
  // clients.
  void Stop() {
    if (!running_) return;
    running_ = false;
    Command("pg_ctl -D " + dir_ + "/data -m immediate -w stop");
  }

  // Freezes the whole server, its postmaster and every backend (SIGSTOP),
  // as a hub that hangs without closing a connection; Thaw lets it go on.
  void Freeze() {
    for (const pid_t pid : ServerProcesses()) ::kill(pid, SIGSTOP);
  }
  void Thaw() {
    for (const pid_t pid : ServerProcesses()) ::kill(pid, SIGCONT);
  }

 private:
  // The postmaster (named first in postmaster.pid) and its children.
  std::vector<pid_t> ServerProcesses() const {
    pid_t postmaster = 0;
    std::istringstream(ReadBytes(dir_ + "/data/postmaster.pid")) >> postmaster;
    if (postmaster <= 0) throw std::runtime_error("no postmaster.pid in " + dir_);
    std::vector<pid_t> pids{postmaster};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // "pid (command) state ppid ...": the command may hold spaces.
      const std::string text = ReadBytes((entry.path() / "stat").string());
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == postmaster) pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
  }

  void Command(const std::string& command) {
    // From inside the folder: the server's programs want to know the
    // current folder, which the unprivileged user may not see.
    const std::string line = "cd " + dir_ + " && " + asUser_ + std::string(VINTOK_PG_BINDIR) + "/" +
                             command + " >>" + dir_ + "/commands.log 2>&1";
    if (std::system(line.c_str()) != 0)
      throw std::runtime_error("failed: " + line + " (see " + dir_ + "/commands.log)");
  }

  std::string dir_;
  std::string asUser_;
  bool running_ = false;
};

}  // namespace vintok::testing
