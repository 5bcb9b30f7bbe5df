// A child process started with an argument vector (never through a shell),
// with every inherited descriptor above 2 closed in the child. It gets
// SIGTERM when the thread that started it ends, so a parent killed with
// SIGKILL leaves no child behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarvel::desktop {

struct ExitedWithCode {
  uint32_t code;
};
struct KilledBySignal {
  int signal;
};
using ExitStatus = std::variant<ExitedWithCode, KilledBySignal>;

// "exit code: 3"; codes with the top bit set in lower-case hex ("exit code:
// 0xc0000005"); a signal as "signal: 9 (SIGKILL)".
std::string describe(const ExitStatus& status);

class ChildProcess {
 public:
  // Environment entries are "NAME=value". On failure the text is the
  // system's error.
  static std::variant<ChildProcess, std::string> spawn(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const std::vector<std::string>& env);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running when its holder lets go is killed and reaped, so
  // none is left behind unowned.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Without waiting: the exit status once the child has ended, else none
  // (also when the question itself fails).
  std::optional<ExitStatus> try_wait();
  // Kills (SIGKILL) and reaps the child; nothing when it has already ended.
  void kill_and_wait();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// This process's environment with `overrides` ("NAME=value") replacing or
// adding entries of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

}  // namespace quarvel::desktop
