/*
 * Starts a program with posix_spawn, collects its error output through a pipe and then reaps it.
 * The pipe is read to its end before waitpid is called, since a child blocked on a full pipe would
 * never exit. A failed start gives text, while a program that ran gives a result even if it failed
 * or was killed.
 */
#include "desktop/updater/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quarvel::desktop {

std::string first_executable(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates)
    if (::access(c.c_str(), X_OK) == 0) return c;
  // With no executable candidate the first one is returned anyway, so running it yields the
  // system's error.
  return candidates.empty() ? std::string() : candidates.front();
}

std::variant<ProgramResult, std::string> run_program(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string(strerror(errno));
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These pointers lead into argv_s, which must be complete before they are taken and must outlive
  // the spawn.
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored and blocked signals are inherited across exec, so both are reset for the child.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    // posix_spawn returns its error number instead of setting errno.
    return std::string(strerror(rc));
  }
  ProgramResult result{ExitedWithCode{0}, {}};
  char buf[4096];
  // End of file comes only when no write end is left open, which is why the parent closed its own
  // above.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      // Only the end is shown; keep the last 64 KiB.
      result.error_output.append(buf, static_cast<size_t>(n));
      // Trimming starts past 128 KiB and cuts back to 64 KiB, so the bytes are not shifted on
      // every read; up to 128 KiB may be returned.
      if (result.error_output.size() > 131072) result.error_output.erase(0, result.error_output.size() - 65536);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  if (WIFSIGNALED(status)) result.status = KilledBySignal{WTERMSIG(status)};
  else result.status = ExitedWithCode{static_cast<uint32_t>(WEXITSTATUS(status))};
  return result;
}

}  // namespace quarvel::desktop
