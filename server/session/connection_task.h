// One client connection from the WebSocket handshake to its end: the Origin
// check, the six opening messages, then the loop that waits at once for the
// client's next frame and for events of the server and of the current
// workspace, forwards events and answers requests one at a time.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "runtime/runtime.h"
#include "app/server_state.h"

namespace quarvel::session {

// Runs until the connection ends; nothing about its end is reported. The
// socket's executor must be a strand: every step of the task and of its
// WebSocket runs there.
boost::asio::awaitable<void> connection_task(boost::asio::ip::tcp::socket socket,
                                             std::shared_ptr<app::ServerState> state, Runtime& runtime);

// Starts one connection task for an accepted socket on the socket's executor
// and neither waits for nor keeps it. A task that ends by a broken invariant
// is reported and ends alone.
void start_connection(Runtime& runtime, boost::asio::ip::tcp::socket socket,
                      std::shared_ptr<app::ServerState> state);

}  // namespace quarvel::session
