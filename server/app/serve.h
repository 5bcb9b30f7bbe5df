// The server's main body: start-up in a fixed order, the banner, then the
// accept loop for the rest of the process's life. Runs on the main thread.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "runtime/runtime.h"
#include "app/server_state.h"
#include "app/start_refusal.h"

namespace quarvel::app {

// Serves one accepted connection; must return at once. The socket's
// executor is a strand of its own.
using ConnectionStarter =
    std::function<void(Runtime& runtime, boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerState> state)>;

// Returns only when another server of this system already answers on the
// listen address (the process then ends with status 0). A refused start
// logs "not starting: " and the reason and ends the process with the
// reason's StartRefusal code.
void serve(Runtime& runtime, int argc, char** argv, const ConnectionStarter& start_connection);

// The banner's text for the given listen address text.
std::string banner_text(std::string_view address_text);

}  // namespace quarvel::app
