/*
 * Runs the listener code against real loopback sockets and the real process limit. A socket that
 * holds a port without listening creates the busy case, and elapsed time shows whether retries
 * took place. The time checks rely on the default of ten attempts 200 ms apart unless a test
 * passes its own limits.
 */
#include "app/listener.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/test_peer.h"

namespace quarvel::app {
namespace {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A socket bound to the port without listening: connections are refused,
// yet the port is in use.
struct PortSquatter {
  asio::io_context io;
  // Declared after `io` so that it is destroyed first; a socket must not outlive its context.
  tcp::socket socket{io};
  unsigned short port;
  PortSquatter() {
    socket.open(tcp::v4());
    // Port 0 lets the system pick a free port, which is read back below.
    socket.bind({asio::ip::make_address("127.0.0.1"), 0});
    port = socket.local_endpoint().port();
  }
};

TEST(BindListener, BindsAndListens) {
  asio::io_context io;
  Endpoint ep(asio::ip::make_address("127.0.0.1"), testing::free_port());
  auto a = bind_listener(io, ep, "text");
  ASSERT_TRUE(a) << a.error().message;
  tcp::socket client(io);
  // The kernel completes the connection from the listen queue, so this succeeds without an accept
  // call.
  client.connect(a->local_endpoint());  // the backlog takes it
}

TEST(BindListener, PortInUseStaysBusyAfterTenAttempts) {
  PortSquatter squatter;
  asio::io_context io;
  Endpoint ep(asio::ip::make_address("127.0.0.1"), squatter.port);
  auto start = std::chrono::steady_clock::now();
  auto a = bind_listener(io, ep, "127.0.0.1:4911");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, "127.0.0.1:4911 stayed busy");
  EXPECT_TRUE(a.error().busy);
  EXPECT_GE(took, 9 * 200ms);  // nine pauses, none after the last attempt
}

TEST(BindListener, StartsWhenThePortFreesBeforeTheLastAttempt) {
  auto squatter = std::make_unique<PortSquatter>();
  unsigned short port = squatter->port;
  std::thread release([&] {
    // Attempts fall at about 0, 200, 400 and 600 ms, so the first three find the port taken and a
    // later one succeeds.
    std::this_thread::sleep_for(500ms);
    squatter.reset();
  });
  asio::io_context io;
  auto a = bind_listener(io, {asio::ip::make_address("127.0.0.1"), port}, "x");
  // The thread uses `squatter` by reference, so it must finish before this scope ends.
  release.join();
  EXPECT_TRUE(a);
}

TEST(BindListener, AnAddressTheMachineDoesNotHaveFailsAtOnce) {
  asio::io_context io;
  auto start = std::chrono::steady_clock::now();
  // A 2 s pause between attempts: one retry would take far beyond the 1 s bound.
  auto a = bind_listener(io, {asio::ip::make_address("192.0.2.1"), 4911}, "192.0.2.1:4911", BindLimits{10, 2s});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, "could not listen on 192.0.2.1:4911: Cannot assign requested address");
  EXPECT_FALSE(a.error().busy);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // no retry
}

TEST(OpenFilesLimit, SoftLimitRisesToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  // The soft limit may not exceed the hard one, hence the minimum. The hard limit stays untouched,
  // because an unprivileged process could not raise it again.
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_TRUE(raise_open_files_limit());
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  EXPECT_TRUE(raise_open_files_limit());  // already there
}

}  // namespace
}  // namespace quarvel::app
