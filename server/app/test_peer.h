// A loopback peer for tests: accepts connections on 127.0.0.1 and runs a
// given behaviour for each on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quarvel::app::testing {

class TestPeer {
 public:
  using Behaviour = std::function<void(boost::asio::ip::tcp::socket&)>;

  explicit TestPeer(Behaviour behaviour)
      : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), behaviour_(std::move(behaviour)) {
    thread_ = std::thread([this] {
      for (;;) {
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket s(io_);
        acceptor_.accept(s, ec);
        if (ec || stop_) return;
        try {
          behaviour_(s);
        } catch (...) {
        }
      }
    });
  }
  ~TestPeer() {
    stop_ = true;
    boost::system::error_code ec;
    // Wake the blocking accept with one last connection.
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  Behaviour behaviour_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on right now.
inline unsigned short free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

}  // namespace quarvel::app::testing
