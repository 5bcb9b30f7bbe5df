#include "app/listener.h"

#include <thread>

#include <fmt/format.h>

namespace quarvel::app {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Result<tcp::acceptor, std::string> bind_listener(asio::io_context& io, const Endpoint& listen,
                                                 std::string_view address_text, BindLimits limits) {
  for (int attempt = 1;; ++attempt) {
    tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(listen.protocol(), ec);
    if (ec) return err(ec.message());
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) return err(ec.message());
    acceptor.bind(listen, ec);
    if (!ec) acceptor.listen(kListenBacklog, ec);
    if (!ec) return acceptor;
    if (ec != asio::error::address_in_use) {
      return err(fmt::format("could not listen on {}: {}", address_text, ec.message()));
    }
    if (attempt >= limits.attempts) return err(fmt::format("{} stayed busy", address_text));
    acceptor.close(ec);
    std::this_thread::sleep_for(limits.pause);
  }
}

}  // namespace quarvel::app
