/*
 * Runs the loopback checks against real sockets on ports chosen by the system. OneShotListener
 * plays the server: its thread accepts one connection, records the request, then replies or stays
 * silent. The tests cover how replies are judged, the exact bytes sent, how the secret file
 * reaches the request line, and the port checks with free, listening and merely bound ports.
 */
#include "desktop/core/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop/core/connection_secret.h"
#include "desktop/core/test_support.h"

#include <string>
#include <thread>

namespace quarvel::desktop {
namespace {
using namespace std::chrono_literals;

// A listener on a free loopback port that answers each connection with
// `reply` (or holds it silently when the reply is empty).
class OneShotListener {
 public:
  // The zeroed port lets the kernel choose a free one, and getsockname reads it back. listen runs
  // before the thread starts, so a client that connects at once waits in the backlog instead of
  // being refused.
  explicit OneShotListener(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] {
      // One connection is served; later ones can still connect through the backlog while the
      // socket is open.
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[512];
      const ssize_t n = read(c, buf, sizeof buf);
      request_.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
      if (!reply_.empty()) (void)!write(c, reply_.data(), reply_.size());
      else std::this_thread::sleep_for(1500ms);  // beyond the probe's read time-out
      close(c);
    });
  }
  ~OneShotListener() {
    // Wakes a thread still blocked in accept because no client came; otherwise the join below
    // would hang.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  // Joining first makes request_ complete and visible to the caller. It waits until a client has
  // been served, and may be called once per listener, since a joined thread cannot be joined
  // again.
  std::string request() {
    thread_.join();
    return request_;
  }

 private:
  std::string reply_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(Probe, Answers) {
  struct Case {
    std::string reply;
    bool alive;
  };
  // "xx 101" shows that the place of the match does not matter. " 10" is three bytes, one short of
  // what the probe needs.
  const Case cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n", true},
      {"xx 101", true},
      {"HTTP/1.1 403 Forbidden\r\n\r\n", false},
      {" 10", false},
      {"", false},  // never answers: the read times out
  };
  for (const auto& c : cases) {
    OneShotListener l(c.reply);
    // The read time-out of 1000 ms is below the 1500 ms for which a silent listener holds the
    // connection, so the last case ends by time-out and not by a close.
    EXPECT_EQ(probe_websocket(l.port(), {1000ms, 1000ms, 1000ms}), c.alive) << c.reply;
  }
}

TEST(Probe, SendsTheUpgradeRequest) {
  OneShotListener l("HTTP/1.1 101 OK\r\n\r\n");
  ASSERT_TRUE(probe_websocket(l.port()));
  // The whole request is compared, so a change to a header's order or spelling fails here.
  EXPECT_EQ(l.request(), "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(l.port()) +
                             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

TEST(Probe, PresentsTheConnectionSecret) {
  testing::TempDir t;
  const std::string secret(64, 'e');
  // With no file yet, the result is empty instead of an error.
  EXPECT_EQ(read_connection_secret(t.path()), "");
  testing::write_file(t.path() / "connection-secret", secret);
  ::chmod((t.path() / "connection-secret").c_str(), 0644);
  EXPECT_EQ(read_connection_secret(t.path()), "");  // others could read it: not the server's
  ::chmod((t.path() / "connection-secret").c_str(), 0600);
  ASSERT_EQ(read_connection_secret(t.path()), secret);

  OneShotListener l("HTTP/1.1 101 OK\r\n\r\n");
  ASSERT_TRUE(probe_websocket(l.port(), {}, secret_target(read_connection_secret(t.path()))));
  const std::string line = "GET /?secret=" + secret + " HTTP/1.1\r\n";
  EXPECT_EQ(l.request().substr(0, line.size()), line);
  // Without a secret the target has no query at all, not an empty one.
  EXPECT_EQ(secret_target(""), "/");
}

TEST(Probe, NothingListening) {
  const uint16_t port = testing::unused_port();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(probe_websocket(port));
  EXPECT_FALSE(port_connects(port, 300ms));
}

TEST(PortCanListen, OnlyAFreePortCanBeHad) {
  const uint16_t free = testing::unused_port();
  ASSERT_NE(free, 0);
  EXPECT_TRUE(port_can_listen(free));
  EXPECT_TRUE(port_can_listen(free));  // the check leaves nothing behind

  OneShotListener listening("x");
  EXPECT_FALSE(port_can_listen(listening.port()));

  // Bound and not listening: no connection gets through, and no server either.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero again, so the kernel picks one that is free.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  const uint16_t held = ntohs(a.sin_port);
  // Nothing listens, so the connection is refused.
  EXPECT_FALSE(port_connects(held, 300ms));
  // The holder did not turn on address reuse, so the bind fails even though the check turns it on
  // for its own socket.
  EXPECT_FALSE(port_can_listen(held));
  close(holder);
  // No connection was ever made on this port, so closing the holder frees it at once.
  EXPECT_TRUE(port_can_listen(held));
}

TEST(FreePort, SkipsBusyPortsAndSaturates) {
  OneShotListener busy("x");
  // Starting one below the busy port makes that port the first candidate, so the search has to
  // step over it.
  const uint16_t got = free_port(static_cast<uint16_t>(busy.port() - 1));
  EXPECT_GT(got, busy.port());
  // The range ends at from + 50, here busy - 1 + 50 = busy + 49.
  EXPECT_LE(got, busy.port() + 49);
  EXPECT_TRUE(port_connects(busy.port(), 300ms));
  // The cap leaves 65535 as the one candidate; whether it is free depends on the machine, so both
  // results are accepted.
  const uint16_t top = free_port(65535);
  EXPECT_TRUE(top == 65535 || top == 0);
  const uint16_t high = free_port(65500);
  EXPECT_TRUE(high == 0 || (high >= 65501 && high <= 65535));
}

}  // namespace
}  // namespace quarvel::desktop
