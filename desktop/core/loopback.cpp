#include "desktop/core/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace quarvel::desktop {
namespace {

// Closes the descriptor on every way out of a check. It may hold -1 from a failed socket call,
// which the destructor skips.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Non-blocking connect bounded by `timeout`; the socket is blocking again
// afterwards.
bool connect_within(int fd, uint16_t port, std::chrono::milliseconds timeout) {
  // The old flags are kept so the last line can restore them. On failure the socket may stay
  // non-blocking, so the caller should drop it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  const auto addr = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    int r;
    // A signal restarts the wait with the full time-out.
    do r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    // The socket also turns writable when the connection was refused, so poll alone proves
    // nothing; SO_ERROR is 0 if it was made.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 || so_error != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

void set_timeout(int fd, int option, std::chrono::milliseconds t) {
  // 1500 ms becomes 1 s and 500000 µs. A zero time would mean waiting without limit.
  timeval tv{static_cast<time_t>(t.count() / 1000), static_cast<suseconds_t>((t.count() % 1000) * 1000)};
  (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Any valid 16-byte nonce works: the probe does not check the accept value.
constexpr std::string_view kProbeKey = "dGhlIHNhbXBsZSBub25jZQ==";

}  // namespace

bool probe_websocket(uint16_t port, ProbeTimeouts timeouts, std::string_view target) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0 || !connect_within(fd.get(), port, timeouts.connect)) return false;
  set_timeout(fd.get(), SO_RCVTIMEO, timeouts.read);
  set_timeout(fd.get(), SO_SNDTIMEO, timeouts.write);
  const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                              std::string(kProbeKey) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  for (size_t done = 0; done < request.size();) {
    const ssize_t n = ::send(fd.get(), request.data() + done, request.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  char buf[64];
  ssize_t n;
  do n = ::recv(fd.get(), buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  // " 101" takes four bytes. This also catches a closed connection (0) and a time-out or error
  // (-1), which must not reach the cast to size_t below.
  if (n < 4) return false;
  return std::string_view(buf, static_cast<size_t>(n)).find(" 101") != std::string_view::npos;
}

bool port_connects(uint16_t port, std::chrono::milliseconds timeout) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return fd.get() >= 0 && connect_within(fd.get(), port, timeout);
}

bool port_can_listen(uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  // As the server binds: a closed connection's TIME_WAIT does not hold the port.
  const int one = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return false;
  const auto addr = loopback(port);
  return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd.get(), 1) == 0;
}

uint16_t free_port(uint16_t from) {
  // The sums are 32-bit, so 65535 + 1 is capped instead of wrapping to 0: from 65500 the range is
  // 65501 to 65535, and from 65535 it is 65535 itself. The 32-bit counter can also pass 65535,
  // which ends the loop.
  const uint32_t first = std::min<uint32_t>(uint32_t{from} + 1, 65535);
  const uint32_t last = std::min<uint32_t>(uint32_t{from} + 50, 65535);
  for (uint32_t port = first; port <= last; ++port) {
    // Address reuse stays off, so a port with connections in TIME_WAIT can be passed over here
    // although port_can_listen would accept it. The socket closes on return, so another program
    // may take the port before the caller does.
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return 0;
    const auto addr = loopback(static_cast<uint16_t>(port));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd.get(), 1) == 0)
      return static_cast<uint16_t>(port);
  }
  return 0;
}

}  // namespace quarvel::desktop
