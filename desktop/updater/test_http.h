// A loopback HTTP/1.1 server for the updater's tests: one thread, one
// connection at a time, replies from a table by path.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quarvel::desktop::testing {

// One canned answer. The length header, the pacing and the cut are independent of the body, so a
// test can announce a wrong size or break off a download.
struct HttpReply {
  int status = 200;
  std::string body;
  // None: the body's size. Empty text: no Content-Length header at all.
  std::optional<std::string> content_length;
  std::string location;   // a redirect's target
  // Must be above zero, or the sending loop would make no progress.
  size_t piece = 65536;   // the body goes out in pieces of this size...
  int pause_ms = 0;       // ...with this pause between them
  size_t cut_after = std::string::npos;  // the connection drops after these many bytes

  static HttpReply of(std::string body) {
    HttpReply r;
    r.body = std::move(body);
    return r;
  }
  // Returns the object itself for chaining after of(); the reference to such a temporary ends with
  // the full expression.
  HttpReply& in_pieces(size_t size, int pause) {
    piece = size;
    pause_ms = pause;
    return *this;
  }
};

class TestHttpServer {
 public:
  TestHttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one and getsockname reads it back.
    // Listening starts before the thread does, so clients may connect as soon as the constructor
    // returns.
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  // The thread is joined before the socket is closed, so it never polls a closed descriptor.
  ~TestHttpServer() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }

  // May be called while the server runs; a second call for the same path replaces the reply.
  void route(const std::string& path, HttpReply reply) {
    std::lock_guard lock(m_);
    routes_[path] = std::move(reply);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests() {
    std::lock_guard lock(m_);
    return requests_;
  }

 private:
  void serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop notice a stop request when no client comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      answer(c, stop);
      ::close(c);
    }
  }

  void answer(int c, std::stop_token stop) {
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the headers. A client that stays silent for two seconds
    // or hangs up is dropped and not counted.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4.
    const auto sp1 = request.find(' ');
    const auto sp2 = request.find(' ', sp1 + 1);
    const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    HttpReply r;
    {
      // The reply is copied under the lock and sent after it is released, so a slow download does
      // not block route or requests.
      std::lock_guard lock(m_);
      ++requests_;
      auto it = routes_.find(path);
      if (it == routes_.end()) {
        r = HttpReply::of("not here");
        r.status = 404;
      }
      else r = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + (r.status < 400 ? " OK" : " Not Found") + "\r\n";
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    const std::string length = r.content_length.value_or(std::to_string(r.body.size()));
    if (!length.empty()) head += "Content-Length: " + length + "\r\n";
    head += "Connection: close\r\n\r\n";
    send_all(c, head);
    size_t sent = 0;
    while (sent < r.body.size() && sent < r.cut_after && !stop.stop_requested()) {
      // With a body of 100, pieces of 40 and a cut after 50, this sends 40, then 10, and the
      // connection closes.
      const size_t n = std::min({r.piece, r.body.size() - sent, r.cut_after - sent});
      if (!send_all(c, r.body.substr(sent, n))) return;
      sent += n;
      if (r.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.pause_ms));
    }
  }

  static bool send_all(int c, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      // MSG_NOSIGNAL turns a client's hang-up into an error return instead of a SIGPIPE that would
      // end the test program.
      const ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::mutex m_;
  std::map<std::string, HttpReply> routes_;
  int requests_ = 0;
  // Declared last, so the members it uses outlive it.
  std::jthread thread_;
};

}  // namespace quarvel::desktop::testing
