/*
 * Opens a listening TCP socket and raises the process's open-file limit, handing failures back as
 * values. Only an address in use is retried; other errors end the attempt at once. The retry
 * sleeps on the calling thread.
 */
#include "app/listener.h"

#include <sys/resource.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

namespace quarvel::app {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Result<tcp::acceptor, BindFailure> bind_listener(asio::io_context& io, const Endpoint& listen,
                                                 std::string_view address_text, BindLimits limits) {
  for (int attempt = 1;; ++attempt) {
    tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(listen.protocol(), ec);
    if (ec) return err(BindFailure{false, ec.message()});
    // Must precede bind; it lets a restarted server take the port while old connections linger in
    // TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) return err(BindFailure{false, ec.message()});
    acceptor.bind(listen, ec);
    if (!ec) acceptor.listen(kListenBacklog, ec);
    if (!ec) return acceptor;
    if (ec != asio::error::address_in_use) {
      return err(BindFailure{false, fmt::format("could not listen on {}: {}", address_text, ec.message())});
    }
    // Checked before the pause, so 10 attempts of 200 ms wait 9 times, 1.8 s in all.
    if (attempt >= limits.attempts) return err(BindFailure{true, fmt::format("{} stayed busy", address_text)});
    acceptor.close(ec);
    std::this_thread::sleep_for(limits.pause);
  }
}

Result<void, std::error_code> raise_open_files_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return err(std::error_code(errno, std::generic_category()));
  if (limit.rlim_cur == limit.rlim_max) return {};
  // An unprivileged process may raise its soft limit up to the hard one.
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return err(std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace quarvel::app
