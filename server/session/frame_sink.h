// Where a connection's frames leave: the one sending half of its WebSocket.
// Every frame is sent completely before the caller goes on, so frames leave
// in the order they are produced.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <boost/asio/awaitable.hpp>

namespace quarvel::session {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Each answers false when the frame could not be sent (the connection then ends).
  virtual boost::asio::awaitable<bool> send_text(std::string_view text) = 0;
  virtual boost::asio::awaitable<bool> send_binary(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace quarvel::session
