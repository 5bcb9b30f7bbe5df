/*
 * Decides which start owns a data folder and carries requests from later starts to it. An flock on
 * a file in the folder settles ownership; the owner then runs InstanceService, and a later start
 * calls ask_running_instance. The asker sends a greeting and an optional open line, closes its
 * writing side and waits for the answer; the service reads to that end, parses, answers and then
 * calls the handler. The lock must be held before the service is built, because its constructor
 * removes whatever socket file it finds.
 */
#include "desktop/core/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarvel::desktop {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLockFile = "instance.lock";
constexpr const char* kSocketFile = "instance.sock";
// Both sides share this text: parse_request refuses input that does not start with it, so a stray
// client gets no answer and reaches no handler.
constexpr const char* kGreeting = "quarvel-show\n";
constexpr const char* kAnswer = "ok\n";
constexpr size_t kMaxRequest = 64 * 1024;
constexpr int kReadMs = 2000;

std::optional<sockaddr_un> address_of(const fs::path& socket) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string s = socket.string();
  // The size test leaves room for the closing NUL. sun_path has 108 bytes on Linux, so a path of
  // 107 bytes fits and one of 108 does not.
  if (s.empty() || s.size() >= sizeof(a.sun_path)) return std::nullopt;
  std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
  return a;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, a peer that has already gone would raise SIGPIPE and end the process;
    // with it, the send fails and false is returned.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the peer stops writing, at most `limit` bytes, each wait
// bounded, so a peer that stalls holds nothing for long.
std::optional<std::string> read_to_end(int fd, size_t limit, int wait_ms) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // A peer that closes without writing yields an empty string, which is distinct from the
    // nullopt of a time-out, an error or too much data.
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
}

// For "quarvel-show\nopen\t/a.quarv\n" the scan starts at 13, finds the line "open\t/a.quarv" and
// keeps what follows the first 5 characters, "/a.quarv". Unknown lines are skipped, an open line
// without a path leaves the file unset, and the last open line wins.
std::optional<InstanceRequest> parse_request(const std::string& text) {
  if (!text.starts_with(kGreeting)) return std::nullopt;
  InstanceRequest r;
  size_t at = std::strlen(kGreeting);
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    if (line.starts_with("open\t") && line.size() > 5) r.file = std::string(line.substr(5));
    at = end + 1;
  }
  return r;
}

}  // namespace

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
  // Without this test a self-move would close the descriptor and give up the lock.
  if (this != &o) {
    release();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

// A second call does nothing because fd_ is then -1, so the destructor can follow an explicit
// release.
void InstanceLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

InstanceLock::Result InstanceLock::acquire(const fs::path& data_dir) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return {Outcome::Unavailable, std::nullopt, "cannot create " + data_dir.string() + ": " + ec.message()};
  const fs::path file = data_dir / kLockFile;
  // O_CLOEXEC keeps the descriptor, and the lock with it, out of programs started by exec; an
  // inherited copy would hold the folder after this process ended. O_NOFOLLOW makes the open fail
  // when the lock file is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {Outcome::Unavailable, std::nullopt, "cannot open " + file.string() + ": " + std::strerror(errno)};
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return {Outcome::Acquired, InstanceLock(fd), {}};
  // Saved first, since close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return {Outcome::HeldElsewhere, std::nullopt, {}};
  return {Outcome::Unavailable, std::nullopt, "cannot lock " + file.string() + ": " + std::strerror(err)};
}

std::optional<fs::path> instance_socket_path(const fs::path& data_dir) {
  std::error_code ec;
  // Made absolute so that a later change of the current directory does not move the socket.
  fs::path p = fs::absolute(data_dir, ec) / kSocketFile;
  if (ec || !address_of(p)) return std::nullopt;
  return p;
}

bool ask_running_instance(const fs::path& socket, const InstanceRequest& request, std::chrono::milliseconds bound) {
  const auto address = address_of(socket);
  if (!address) return false;
  std::string message = kGreeting;
  if (request.file) message += "open\t" + *request.file + "\n";
  const auto end = std::chrono::steady_clock::now() + bound;
  // The first attempt is made even with a zero bound. The bound is checked between attempts, so
  // one waiting for its reply can run past it.
  do {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = false;
    // Shutting down the writing side is what ends read_to_end in the service; without it both
    // sides would wait until the time-out.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
        write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0) {
      auto reply = read_to_end(fd, 64, kReadMs);
      answered = reply && *reply == kAnswer;
    }
    ::close(fd);
    if (answered) return true;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

InstanceService::InstanceService(const fs::path& socket, Handler on_request)
    : path_(socket), on_request_(std::move(on_request)) {
  const auto address = address_of(path_);
  if (!address) {
    error_ = "socket path too long: " + path_.string();
    return;
  }
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  // The lock is ours, so a socket file left there belongs to a program that ended.
  ::unlink(path_.c_str());
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd_, 8) != 0) {
    error_ = "cannot listen at " + path_.string() + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // Only this user's programs may ask.
  ::chmod(path_.c_str(), 0600);
  // Started last, when the socket is listening and error_ is settled, so error() can be read
  // without a lock. Clients that connect before the first poll wait in the backlog.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

// The thread is joined before the descriptor is closed, so serve never polls a closed or reused
// number. The handler must not destroy the service, as its thread would then be joining itself.
InstanceService::~InstanceService() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  // The socket file stays: a restart's new program may own the path already.
  if (fd_ >= 0) ::close(fd_);
}

void InstanceService::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd p{fd_, POLLIN, 0};
    // The wait is cut to 200 ms so that a stop request is noticed while no client comes.
    const int r = ::poll(&p, 1, 200);
    if (r <= 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const auto text = read_to_end(client, kMaxRequest, kReadMs);
    const auto request = text ? parse_request(*text) : std::nullopt;
    // The answer goes out before the handler runs, so a slow handler does not keep the asker
    // waiting. "ok" therefore means the request was understood, not that it was carried out.
    if (request) write_all(client, kAnswer);
    ::close(client);
    if (request) on_request_(*request);
  }
}

}  // namespace quarvel::desktop
