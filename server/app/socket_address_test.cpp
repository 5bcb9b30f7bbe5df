/*
 * Checks the parser on texts it must take and texts it must refuse, then the probe address and the
 * loopback test. The probe cases build their endpoints with the parser, so a fault there can fail
 * them too.
 */
#include "app/socket_address.h"

#include <gtest/gtest.h>

namespace quarvel::app {
namespace {
namespace ip = boost::asio::ip;

TEST(SocketAddress, AcceptsNumericForms) {
  struct Case {
    const char* text;
    const char* address;
    uint16_t port;
  };
  // Port 0 is valid, and leading zeros in a port are dropped: "00080" reads as 80.
  const Case cases[] = {
      {"127.0.0.1:4911", "127.0.0.1", 4911},
      {"0.0.0.0:0", "0.0.0.0", 0},
      {"10.1.2.3:00080", "10.1.2.3", 80},
      {"[::1]:5000", "::1", 5000},
      {"[::]:4911", "::", 4911},
      {"[::ffff:127.0.0.1]:1", "::ffff:127.0.0.1", 1},
      {"255.255.255.255:65535", "255.255.255.255", 65535},
  };
  for (const auto& c : cases) {
    auto r = parse_socket_address(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->address(), ip::make_address(c.address)) << c.text;
    EXPECT_EQ(r->port(), c.port) << c.text;
  }
}

TEST(SocketAddress, RefusesEverythingElseWithOneReason) {
  const char* bad[] = {"localhost:4911", "127.0.0.1:+80",  "65536:4911",     "127.0.0.1:65536",
                       "127.0.0.1:",     "127.0.0.1",      "1.2.3:80",       "01.2.3.4:80",
                       "1.2.3.4:80:1",   "[::1]",          "[::1]:",         "[::1]5000",
                       "::1:5000",       "[1.2.3.4]:80",   "[[::1]:4911",    "--listen=1.2.3.4:80",
                       "",               " 1.2.3.4:80",    "1.2.3.4:-1",     "[::1]:5000x"};
  for (const char* text : bad) {
    auto r = parse_socket_address(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), "invalid socket address syntax") << text;
  }
}

TEST(SocketAddress, ProbeDialsLoopbackForUnspecified) {
  EXPECT_EQ(probe_address(*parse_socket_address("0.0.0.0:4911")), *parse_socket_address("127.0.0.1:4911"));
  EXPECT_EQ(probe_address(*parse_socket_address("[::]:4911")), *parse_socket_address("[::1]:4911"));
  // A specific address must come back unchanged, port included.
  EXPECT_EQ(probe_address(*parse_socket_address("10.0.0.7:80")), *parse_socket_address("10.0.0.7:80"));
}

TEST(SocketAddress, Loopback) {
  EXPECT_TRUE(is_loopback(ip::make_address("127.0.0.5")));
  EXPECT_TRUE(is_loopback(ip::make_address("::1")));
  EXPECT_FALSE(is_loopback(ip::make_address("0.0.0.0")));
  // The mapped form is an IPv6 address other than ::1, so it does not count as loopback.
  EXPECT_FALSE(is_loopback(ip::make_address("::ffff:127.0.0.1")));
  EXPECT_FALSE(is_loopback(ip::make_address("192.168.1.1")));
}

}  // namespace
}  // namespace quarvel::app
