/*
 * Finds programs on PATH and starts them without making the caller wait. A child gets its own
 * session and inherits no descriptor above 2; its pid goes to a background thread that polls every
 * 200 ms, so ended children do not stay zombies. A failed start comes back as an error text,
 * success as nullopt.
 */
#include "platform/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace quarvel::platform {
namespace {

// Collects ended children without waiting on any of them; its thread ends
// and is joined when the process ends.
class Reaper {
 public:
  void add(pid_t pid) {
    // Guards the thread's start as well as the list; the first child starts the thread.
    std::lock_guard g(m_);
    pids_.push_back(pid);
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token st) { run(st); });
  }

 private:
  void run(std::stop_token st) {
    while (!st.stop_requested()) {
      {
        std::lock_guard g(m_);
        std::erase_if(pids_, [](pid_t p) {
          int status = 0;
          // 0 means still running. A pid that was collected or gives an error must leave the list,
          // as the system may reuse it.
          return waitpid(p, &status, WNOHANG) != 0;
        });
      }
      // Sleeps outside the lock so that add is not held up; a stop request may take 200 ms to be
      // noticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  std::mutex m_;
  std::vector<pid_t> pids_;
  // Declared last, so destroyed first: it stops and joins while the mutex and the list still
  // exist.
  std::jthread thread_;
};

Reaper& reaper() {
  static Reaper r;
  return r;
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Empty entries are skipped, not read as the current directory: "/usr/bin::/bin" tries two
    // directories.
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(std::string(dir)) / std::string(name);
      std::error_code ec;
      // Directories can pass the X_OK test too, hence the check for a regular file.
      if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> spawn_unwaited(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once owned is complete, because growing it could move the strings.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, owned[0].c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error code itself, so errno is not consulted.
  if (rc != 0) return std::string(std::strerror(rc));
  reaper().add(pid);
  return std::nullopt;
}

}  // namespace quarvel::platform
