#include "desktop/core/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace quarvel::desktop {

std::string describe(const ExitStatus& status) {
  if (auto* c = std::get_if<ExitedWithCode>(&status)) {
    if (c->code & 0x80000000u) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%x", c->code);
      return std::string("exit code: 0x") + buf;
    }
    return "exit code: " + std::to_string(c->code);
  }
  const int sig = std::get<KilledBySignal>(status).signal;
  const char* abbrev = sigabbrev_np(sig);
  return "signal: " + std::to_string(sig) + (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
}

namespace {

std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// A program name without a slash is looked up on our PATH, as a shell would.
std::optional<std::string> resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    // An empty entry is the current folder, as for a shell.
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate.append("/").append(program);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

ExitStatus from_wait_status(int status) {
  if (WIFSIGNALED(status)) return KilledBySignal{WTERMSIG(status)};
  return ExitedWithCode{static_cast<uint32_t>(WEXITSTATUS(status))};
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
    if (!replaced) out.push_back(std::move(entry));
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

std::variant<ChildProcess, std::string> ChildProcess::spawn(const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            const std::vector<std::string>& env) {
  // Everything the child needs is made here: after fork it may only make
  // async-signal-safe calls.
  auto path = resolve_program(program);
  if (!path) return std::string(strerror(ENOENT));
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  auto argv = c_strings(argv_s);
  auto envp = c_strings(env);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);

  // Carries the child's errno when exec fails; closed by a successful exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::string(strerror(errno));
  const pid_t parent = ::getpid();
  // No signal handler of ours may run in the child before exec.
  sigset_t saved;
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child ends with the thread that started it (the supervision
    // thread, which lives as long as the program), even after SIGKILL.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the line above took effect.
    if (::getppid() != parent) ::_exit(127);
    // Default signal dispositions and an empty mask, whatever ours are.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    // The child must not keep our sockets, pipes or files open; the report
    // pipe closes itself on exec.
    if (report[1] > 3) ::close_range(3, report[1] - 1, 0);
    ::close_range(report[1] + 1, ~0u, 0);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execve(path->c_str(), argv.data(), envp.data());
    const int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return std::string(strerror(fork_errno));
  }
  int child_errno = 0;
  ssize_t n;
  do n = ::read(report[0], &child_errno, sizeof child_errno);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::string(strerror(child_errno));
  }
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), reaped_(o.reaped_) { o.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    kill_and_wait();
    pid_ = o.pid_;
    reaped_ = o.reaped_;
    o.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_and_wait(); }

std::optional<ExitStatus> ChildProcess::try_wait() {
  if (pid_ < 0 || reaped_) return std::nullopt;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return std::nullopt;
  reaped_ = true;
  return from_wait_status(status);
}

void ChildProcess::kill_and_wait() {
  if (pid_ < 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  reaped_ = true;
}

}  // namespace quarvel::desktop
