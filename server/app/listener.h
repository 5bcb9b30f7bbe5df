// Opening the listening socket, with a short retry while the port is still in
// use (a previous server may be going away).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/socket_address.h"
#include "core/result.h"

namespace quarvel::app {

inline constexpr int kListenBacklog = 1024;

struct BindLimits {
  int attempts = 10;
  std::chrono::milliseconds pause{200};
};

struct BindFailure {
  bool busy;            // the address stayed in use; otherwise it cannot be listened on at all
  std::string message;  // shown after "not starting: "
};

// Binds `listen` on `io`; `address_text` is the address as the user gave it.
Result<boost::asio::ip::tcp::acceptor, BindFailure> bind_listener(boost::asio::io_context& io, const Endpoint& listen,
                                                                  std::string_view address_text, BindLimits limits = {});

// Raises the soft limit of open files to the hard one, so that many idle
// connections cannot use up the descriptors new clients need.
Result<void, std::error_code> raise_open_files_limit();

}  // namespace quarvel::app
