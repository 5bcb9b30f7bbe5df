// The busy-port probe: before binding, find out whether the listen address is
// free, already served by another server of this system, or held by some
// other program.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "app/socket_address.h"

namespace quarvel::app {

enum class ProbeOutcome { free, served, foreign };

struct ProbeLimits {
  std::chrono::milliseconds connect{500};
  std::chrono::milliseconds handshake{500};
  std::chrono::milliseconds first_message{500};
};

// Dials `probe_address(listen)` on `io` (whose threads run the handlers) and
// waits for the outcome on the calling thread. Never fails.
ProbeOutcome probe_listen_address(boost::asio::io_context& io, const Endpoint& listen, ProbeLimits limits = {});

// Whether a first message makes the peer one of ours: a text message holding
// a JSON object whose "type" is "server_info".
bool is_server_info_message(bool is_text, std::string_view payload);

// Whether a close is a server of ours refusing a connection without its
// connection secret.
bool is_secret_refusal(uint16_t code, std::string_view reason);

}  // namespace quarvel::app
