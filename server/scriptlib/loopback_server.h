// Starts the loopback script-list server or forward proxy of sim/ for a
// test and ends it afterwards.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace quarvel::scriptlib::testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the write end of the pipe, where the port number is
    // expected as the first line.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> full = {"/usr/bin/python3", std::string(QUARVEL_SIM_DIR) + "/script_list_server.py"};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in `full`, which must not change or go away before
    // posix_spawn returns.
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held its own write end, a child that died without printing would leave
    // fgets waiting; now it sees end of file and the port stays 0.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[32] = {};
    if (f && fgets(line, sizeof line, f)) port_ = std::stoi(line);
    if (f) fclose(f);
  }
  ~LoopbackServer() {
    // With a pid of -1, kill would signal every process it may reach, so a failed spawn must skip
    // this.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waiting also collects the exit status, so no zombie is left behind.
      waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quarvel::scriptlib::testing
