// What one accepted connection gets: the WebSocket handshake, then
// `server_info` as its first message.
//
// Stand-in: the connection task with its requests, greeting and event
// forwarding lives in server/session/; until it is merged every request
// frame is answered with an error saying this build does not serve it.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/server_state.h"

namespace quarvel::app {

inline constexpr std::string_view kNotAvailableCode = "not_available";
inline constexpr std::string_view kNotAvailableMessage = "This server build does not serve requests yet.";

boost::asio::awaitable<void> connection_task(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerState> state);

}  // namespace quarvel::app
