/*
 * Runs one WebSocket connection as a coroutine: handshake, server info, then the same error reply
 * to every text message. The first failed accept, read or write ends the task, and its locals, the
 * stream included, go with it.
 */
#include "app/connection.h"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "app/stand_in_messages.h"

namespace quarvel::app {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

asio::awaitable<void> connection_task(asio::ip::tcp::socket socket, std::shared_ptr<ServerState> state) {
  // Failures come back as an error code at the front of a tuple instead of being thrown.
  constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
  websocket::stream<beast::tcp_stream> ws(std::move(socket));
  // A peer that never finishes its handshake does not hold the connection
  // forever; once open, an idle client stays connected.
  websocket::stream_base::timeout t{};
  t.handshake_timeout = std::chrono::seconds(30);
  t.idle_timeout = websocket::stream_base::none();
  t.keep_alive_pings = false;
  ws.set_option(t);

  auto [accept_ec] = co_await ws.async_accept(tuple);
  if (accept_ec) co_return;

  ws.text(true);
  // The write only views this string, so it must live until the await is done.
  std::string first = server_info_text();
  auto [info_ec, info_n] = co_await ws.async_write(asio::buffer(first), tuple);
  if (info_ec) co_return;

  beast::flat_buffer buffer;
  for (;;) {
    // Reads append to the buffer; uncleared, it would still hold the previous message.
    buffer.clear();
    auto [read_ec, n] = co_await ws.async_read(buffer, tuple);
    if (read_ec) co_return;
    // Binary messages get no reply.
    if (!ws.got_text()) continue;
    ws.text(true);
    std::string reply = error_text(std::nullopt, kNotAvailableCode, kNotAvailableMessage);
    auto [write_ec, written] = co_await ws.async_write(asio::buffer(reply), tuple);
    if (write_ec) co_return;
  }
}

}  // namespace quarvel::app
