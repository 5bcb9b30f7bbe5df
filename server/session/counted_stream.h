// The socket under a connection's WebSocket, with the fragments of each
// message counted as the bytes come in (FragmentCount): a message in more
// fragments than the bound fails the read, which ends the connection.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "session/fragment_count.h"

namespace quarvel::session {

// Sits between the WebSocket and Beast's tcp_stream: reads pass through counted(), writes go
// straight down. It offers the members that a Beast WebSocket asks of its next layer, and the
// teardown overloads below are found by argument-dependent lookup. Read completions capture this,
// so the object must stay where it is until a started read has completed.
class CountedStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;

  CountedStream(boost::asio::ip::tcp::socket socket, uint32_t max_fragments)
      : next_(std::move(socket)), count_(max_fragments) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  boost::beast::tcp_stream& next_layer() noexcept { return next_; }
  const boost::beast::tcp_stream& next_layer() const noexcept { return next_; }
  // True once a message came in more fragments than the bound.
  bool too_many_fragments() const { return over_; }

  template <class MutableBuffers, class ReadHandler>
  auto async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
    return boost::asio::async_initiate<ReadHandler, void(boost::system::error_code, std::size_t)>(
        [this](auto h, const MutableBuffers& b) {
          // The wrapper lambda below would hide the executor tied to h, so it is looked up first
          // and bound again. Completions then still run where the caller wants them, here the
          // connection's strand.
          auto ex = boost::asio::get_associated_executor(h, next_.get_executor());
          // Once the bound is passed the socket is not read again. The failure is posted because
          // an asynchronous operation must not call its handler from within the call that starts
          // it.
          if (over_) {
            boost::asio::post(ex, [h = std::move(h)]() mutable { std::move(h)(boost::asio::error::message_size, 0); });
            return;
          }
          next_.async_read_some(
              b, boost::asio::bind_executor(ex, [this, b, h = std::move(h)](boost::system::error_code ec,
                                                                           std::size_t n) mutable {
                // A socket error is passed on as it is; only bytes that really arrived are
                // counted.
                if (!ec && !counted(b, n)) ec = boost::asio::error::message_size;
                std::move(h)(ec, n);
              }));
        },
        handler, buffers);
  }

  template <class ConstBuffers, class WriteHandler>
  auto async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
    return next_.async_write_some(buffers, std::forward<WriteHandler>(handler));
  }

 private:
  // Bytes fill the buffers in order, so n is used up piece by piece: with n = 700 over pieces of
  // 512 and 1024 bytes, 512 are counted from the first and 188 from the second. over_ is set here
  // and never cleared.
  template <class Buffers>
  bool counted(const Buffers& b, std::size_t n) {
    for (auto it = boost::asio::buffer_sequence_begin(b); n > 0 && it != boost::asio::buffer_sequence_end(b); ++it) {
      const boost::asio::const_buffer piece(*it);
      const std::size_t take = std::min(n, piece.size());
      if (!count_.take({static_cast<const uint8_t*>(piece.data()), take})) over_ = true;
      n -= take;
    }
    return !over_;
  }

  boost::beast::tcp_stream next_;
  FragmentCount count_;
  bool over_ = false;
};

// The WebSocket's closing goes to the socket underneath.
inline void teardown(boost::beast::role_type role, CountedStream& s, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  // The argument is now the tcp_stream, so Beast's own overload is chosen and not this one again.
  teardown(role, s.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, CountedStream& s, TeardownHandler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, s.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace quarvel::session
