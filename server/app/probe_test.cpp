/*
 * Points the probe at scripted peers on loopback and checks which of the three outcomes it
 * reports. Each peer's behaviour runs on an accepted socket, while the probe's handlers run on a
 * separate runtime and the test thread waits for the result. The cases cover good and bad first
 * messages, silence, an early close, a plain HTTP reply, an unused port and the unspecified
 * address.
 */
#include "app/probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "runtime/runtime.h"
#include "app/test_peer.h"

namespace quarvel::app {
namespace {
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using testing::TestPeer;
using namespace std::chrono_literals;

Endpoint loopback(unsigned short port) { return {asio::ip::make_address("127.0.0.1"), port}; }

// A WebSocket server whose first message is `text` (or a binary frame).
TestPeer::Behaviour ws_sending(std::string text, bool binary = false) {
  // Captures by value, because the returned behaviour runs after `text` and `binary` have gone out
  // of scope.
  return [=](tcp::socket& s) {
    websocket::stream<tcp::socket&> ws(s);
    ws.accept();
    // Sets the type of the messages written afterwards, so it has to come before the write.
    ws.binary(binary);
    ws.write(asio::buffer(text));
    boost::beast::flat_buffer b;
    boost::system::error_code ec;
    // The probe's close ends this read with an error, which is the normal way out; `ec` keeps it
    // from being thrown.
    ws.read(b, ec);  // until the probe closes
  };
}

TEST(Probe, TellsOurServerFromAnythingElse) {
  struct Case {
    const char* name;
    TestPeer::Behaviour peer;
    ProbeOutcome expected;
  };
  Case cases[] = {
      {"server_info", ws_sending(R"({"type":"server_info","protocol":8,"version":"6.0.19"})"), ProbeOutcome::served},
      {"server_info of another protocol", ws_sending(R"({"protocol":7,"type":"server_info"})"), ProbeOutcome::served},
      {"server_info escaped", ws_sending(R"( {"type":"server\u005finfo"} )"), ProbeOutcome::served},
      {"hello first", ws_sending(R"({"type":"hello"})"), ProbeOutcome::foreign},
      {"binary server_info", ws_sending(R"({"type":"server_info"})", true), ProbeOutcome::foreign},
      {"not json", ws_sending("server_info"), ProbeOutcome::foreign},
      {"json array", ws_sending(R"([{"type":"server_info"}])"), ProbeOutcome::foreign},
      {"type not a string", ws_sending(R"({"type":["server_info"]})"), ProbeOutcome::foreign},
      {"no type", ws_sending(R"({"kind":"server_info"})"), ProbeOutcome::foreign},
      {"trailing garbage", ws_sending(R"({"type":"server_info"}x)"), ProbeOutcome::foreign},
      {"silent websocket",
       [](tcp::socket& s) {
         websocket::stream<tcp::socket&> ws(s);
         ws.accept();
         // Longer than the 500 ms the probe allows for a first message by default, so its time
         // limit ends the wait and not this peer.
         std::this_thread::sleep_for(800ms);
       },
       ProbeOutcome::foreign},
      {"closes after handshake",
       [](tcp::socket& s) {
         websocket::stream<tcp::socket&> ws(s);
         ws.accept();
         // An ordinary close does not carry the secret refusal's code and reason, so it does not
         // identify one of our servers.
         ws.close(websocket::close_code::normal);
       },
       ProbeOutcome::foreign},
      {"plain web server",
       [](tcp::socket& s) {
         char buf[1024];
         boost::system::error_code ec;
         // Takes in the request before replying. The 200 answer is no protocol switch, so the
         // WebSocket handshake fails although the connection was made.
         s.read_some(asio::buffer(buf), ec);
         std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
         asio::write(s, asio::buffer(page), ec);
       },
       ProbeOutcome::foreign},
      {"accepts and says nothing", [](tcp::socket&) { std::this_thread::sleep_for(800ms); }, ProbeOutcome::foreign},
  };
  auto rt = Runtime::build(2);
  ASSERT_TRUE(rt);
  for (auto& c : cases) {
    // A fresh peer per case, alive until the probe has returned.
    TestPeer peer(c.peer);
    EXPECT_EQ(probe_listen_address((*rt)->io(), loopback(peer.port())), c.expected) << c.name;
  }
}

TEST(Probe, NothingListeningIsFree) {
  auto rt = Runtime::build(1);
  ASSERT_TRUE(rt);
  // The connection attempt fails here, and the probe reports that as free.
  EXPECT_EQ(probe_listen_address((*rt)->io(), loopback(testing::free_port())), ProbeOutcome::free);
}

TEST(Probe, UnspecifiedAddressIsProbedThroughLoopback) {
  auto rt = Runtime::build(1);
  ASSERT_TRUE(rt);
  TestPeer peer(ws_sending(R"({"type":"server_info"})"));
  Endpoint any(asio::ip::make_address("0.0.0.0"), peer.port());
  EXPECT_EQ(probe_listen_address((*rt)->io(), any), ProbeOutcome::served);
}

}  // namespace
}  // namespace quarvel::app
