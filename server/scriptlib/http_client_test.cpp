/*
 * Tests the agent against loopback sockets, without any outside network. SilentPort accepts
 * connections but never replies, which keeps a download waiting; CannedServer builds on it and
 * answers from its own thread. Between them they cover refused protocols, the size limit and the
 * stop token.
 */
#include "scriptlib/http_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

namespace quarvel::scriptlib::library {
namespace {

// A loopback port that takes connections (the kernel's backlog does) and
// never answers.
struct SilentPort {
  // Port 0 is left in the address, so the kernel picks a free port; getsockname reads it back for
  // the URLs.
  SilentPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentPort() { close(fd); }
  int fd = -1;
  int port = 0;
};

// Answers each of `count` connections with one fixed response.
struct CannedServer {
  CannedServer(std::string response, int count) : answer(std::move(response)) {
    thread = std::jthread([this, count] {
      for (int i = 0; i < count; ++i) {
        const int c = accept(port.fd, nullptr, nullptr);
        // The destructor's shutdown makes a waiting accept fail, and this return then ends the
        // thread.
        if (c < 0) return;
        char buf[4096];
        (void)!read(c, buf, sizeof buf);  // the request head
        (void)!write(c, answer.data(), answer.size());
        close(c);
      }
    });
  }
  // Wakes an accept still waiting, so the thread ends.
  ~CannedServer() { shutdown(port.fd, SHUT_RDWR); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port.port) + path; }
  SilentPort port;
  std::string answer;
  // Declared last so that it starts after the port and answer exist, and is joined before they are
  // destroyed.
  std::jthread thread;
};

// Direct mode keeps a proxy configured on the test machine out of the loopback requests.
ProxySettings direct_proxy() {
  ProxySettings p;
  p.mode = ProxyMode::direct;
  return p;
}

TEST(HttpAgent, OnlyHttpAndHttpsAlsoWhenRedirected) {
  HttpAgent agent(direct_proxy());
  // This URL is refused by the catalogue reader, the next by libcurl's protocol list, and the last
  // by the list for redirects.
  EXPECT_FALSE(agent.get("file:///etc/hostname"));
  EXPECT_FALSE(agent.get("ftp://127.0.0.1/x.js"));
  CannedServer redirect("HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n", 1);
  auto r = agent.get(redirect.url("/x.js"));
  ASSERT_FALSE(r);
}

TEST(HttpAgent, BodiesAreCutAtTheLimit) {
  const std::string body(100, 'x');
  CannedServer big("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body, 1);
  HttpAgent agent(direct_proxy());
  // Of the 100 bytes announced and sent, only 10 may arrive, and the cut is a success rather than
  // an error.
  auto r = agent.get(big.url("/big.js"), 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::string(10, 'x'));
}

TEST(HttpAgent, ARaisedStopTokenEndsAWaitingDownload) {
  SilentPort silent;
  std::stop_source stop;
  HttpAgent agent(direct_proxy(), stop.get_token());
  std::jthread stopper([&] {
    // The delay lets the request get under way first, so the stop hits a waiting transfer and not
    // the check at the start of get.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = agent.get("http://127.0.0.1:" + std::to_string(silent.port) + "/script_list.xml");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kDownloadStopped);
  // Far below the request's own 15 s limit.
  EXPECT_LT(waited, std::chrono::seconds(10));
  // A stopped agent starts no further request.
  auto again = agent.get("http://127.0.0.1:" + std::to_string(silent.port) + "/x.js");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kDownloadStopped);
}

}  // namespace
}  // namespace quarvel::scriptlib::library
