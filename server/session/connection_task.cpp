#include "session/connection_task.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <fmt/format.h>

#include "app/build_identity.h"
#include "app/connection_secret.h"
#include "core/catching.h"
#include "session/connection_session.h"
#include "session/frame_sink.h"
#include "session/opening_messages.h"
#include "session/origin_check.h"
#include "session/request_routes.h"

namespace quarvel::session {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
// The largest request a client may send; larger ones end the connection.
constexpr size_t kMessageLimit = 16 * 1024 * 1024;
constexpr std::string_view kForbiddenBody = "This origin may not connect to the Quarvel server.\n";

// The `Server` header of every handshake answer: our name, not the
// WebSocket library's.
const std::string& server_header() {
  static const std::string text = fmt::format("quarvel-server/{}", app::kServerVersion);
  return text;
}

// The WebSocket and the one read the task keeps open while it waits. Shared
// with the read's completion, which may come after the task has ended.
struct Link final : FrameSink {
  explicit Link(tcp::socket socket) : ws(std::move(socket)) {}

  asio::awaitable<bool> send_text(std::string_view text) override {
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(text.data(), text.size()), kTuple);
    co_return !ec;
  }
  asio::awaitable<bool> send_binary(std::span<const uint8_t> bytes) override {
    ws.binary(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(bytes.data(), bytes.size()), kTuple);
    co_return !ec;
  }

  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  bool reading = false;      // a read is under way
  bool frame_ready = false;  // a read has completed and is not yet handled
  boost::system::error_code read_error;
};

// The wake-up of the waiting task. Touched on the task's strand only; the
// event channels reach it by posting there.
struct Waker {
  explicit Waker(asio::any_io_executor ex) : timer(ex) {}
  void wake() {
    woken = true;
    timer.cancel();
  }
  asio::steady_timer timer;
  bool woken = false;
};

void start_read(const std::shared_ptr<Link>& link, const std::shared_ptr<Waker>& waker) {
  link->reading = true;
  link->buffer.clear();
  link->ws.async_read(link->buffer, asio::bind_executor(link->ws.get_executor(),
                                                        [link, waker](boost::system::error_code ec, size_t) {
                                                          link->reading = false;
                                                          link->frame_ready = true;
                                                          link->read_error = ec;
                                                          waker->wake();
                                                        }));
}

// Reads the upgrade request and refuses a foreign Origin with 403, and a
// connection without the connection secret with a close that says so; true
// when the WebSocket is open to a client that may use it.
asio::awaitable<bool> handshake(Link& link, const std::string& secret) {
  auto& stream = beast::get_lowest_layer(link.ws);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request;
  stream.expires_after(kHandshakeTimeout);
  auto [read_ec, n] = co_await http::async_read(stream, buffer, request, kTuple);
  if (read_ec) co_return false;

  std::vector<std::string_view> origins;
  for (auto [it, end] = request.equal_range(http::field::origin); it != end; ++it) origins.push_back(it->value());
  if (!origin_allowed(origins, configured_origins())) {
    http::response<http::string_body> refusal{http::status::forbidden, request.version()};
    refusal.set(http::field::server, server_header());
    refusal.set(http::field::content_type, "text/plain; charset=utf-8");
    refusal.keep_alive(false);
    refusal.body() = kForbiddenBody;
    refusal.prepare_payload();
    co_await http::async_write(stream, refusal, kTuple);
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return false;
  }

  // From here the WebSocket keeps its own time: a handshake that stalls
  // ends; a quiet client is pinged and stays connected while it answers,
  // one that stopped answering (gone without closing) is let go.
  stream.expires_never();
  auto t = websocket::stream_base::timeout::suggested(beast::role_type::server);
  t.handshake_timeout = kHandshakeTimeout;
  t.keep_alive_pings = true;
  link.ws.set_option(t);
  link.ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, server_header()); }));
  link.ws.read_message_max(kMessageLimit);
  auto [accept_ec] = co_await link.ws.async_accept(request, kTuple);
  if (accept_ec) co_return false;
  if (!app::target_presents_secret(request.target(), secret)) {
    websocket::close_reason reason(websocket::close_code::policy_error, app::kSecretRefusedReason);
    auto [close_ec] = co_await link.ws.async_close(reason, kTuple);
    co_return false;
  }
  co_return true;
}

enum class Step { go_on, end };

// The current state a client is sent when it lost events of a channel.
enum class Channel { server, workspace };

std::vector<std::string> catch_up(const ConnectionSession& s, Channel channel) {
  if (channel == Channel::server) return server_catch_up(*s.server);
  if (s.workspace) return workspace_catch_up(*s.workspace);
  return {};
}

// One received event: forwarded unchanged. A lag report means the client
// lost the oldest events: it is brought up to the current state, and the
// events still held, all older than that state, are dropped first so they
// cannot take it back; what is sent from then on follows.
asio::awaitable<Step> forward(ConnectionSession& s, Events::Receiver& rx, Channel channel, bool& acted) {
  auto r = rx.try_recv();
  if (r.is_empty()) co_return Step::go_on;
  acted = true;
  if (r.is_closed()) co_return Step::end;
  if (r.is_lagged()) {
    rx.skip_pending();
    for (const std::string& text : catch_up(s, channel))
      if (!co_await s.sink.send_text(text)) co_return Step::end;
    co_return Step::go_on;
  }
  // Held until written: the channel may drop its copy meanwhile.
  const SharedText text = std::move(r).message();
  const bool sent = co_await s.sink.send_text(*text);
  co_return sent ? Step::go_on : Step::end;
}

asio::awaitable<Step> take_frame(ConnectionSession& s, Link& link, bool& acted) {
  if (!link.frame_ready) co_return Step::go_on;
  acted = true;
  link.frame_ready = false;
  if (link.read_error) co_return Step::end;
  if (!link.ws.got_text()) co_return Step::go_on;  // binary frames carry no request
  const std::string text = beast::buffers_to_string(link.buffer.data());
  link.buffer.clear();
  co_return co_await handle_request_text(s, text) ? Step::go_on : Step::end;
}

asio::awaitable<Step> page_answers(ConnectionSession& s, bool& acted) {
  std::optional<std::string> text = s.pages->take();
  if (!text) co_return Step::go_on;
  acted = true;
  const std::string owned = std::move(*text);
  const bool sent = co_await s.sink.send_text(owned);
  co_return sent ? Step::go_on : Step::end;
}

asio::awaitable<void> serve(ConnectionSession& s, const std::shared_ptr<Link>& link) {
  for (size_t i = 0; i < kOpeningMessages; ++i) {
    const std::string text = opening_message(*s.server, i);
    if (!co_await link->send_text(text)) co_return;
  }

  auto waker = std::make_shared<Waker>(link->ws.get_executor());
  auto hook = [waker] { asio::post(waker->timer.get_executor(), [waker] { waker->wake(); }); };
  s.pages->on_ready(hook);
  std::minstd_rand rng(std::random_device{}());
  for (;;) {
    s.workspace_events.on_ready(hook);
    s.server_events.on_ready(hook);
    if (!link->reading && !link->frame_ready) start_read(link, waker);

    // The four sources are polled from a random start so none is favoured.
    bool acted = false;
    const unsigned first = rng() % 4;
    for (unsigned k = 0; k < 4 && !acted; ++k) {
      Step step = Step::go_on;
      switch ((first + k) % 4) {
        case 0: step = co_await forward(s, s.workspace_events, Channel::workspace, acted); break;
        case 1: step = co_await forward(s, s.server_events, Channel::server, acted); break;
        case 2: step = co_await page_answers(s, acted); break;
        default: step = co_await take_frame(s, *link, acted); break;
      }
      if (step == Step::end) co_return;
    }
    if (acted) continue;
    if (waker->woken) {
      waker->woken = false;
      continue;
    }
    waker->timer.expires_at(asio::steady_timer::time_point::max());
    co_await waker->timer.async_wait(kTuple);
    waker->woken = false;
  }
}

}  // namespace

asio::awaitable<void> connection_task(tcp::socket socket, std::shared_ptr<app::ServerState> state,
                                      Runtime& runtime) {
  auto link = std::make_shared<Link>(std::move(socket));
  const std::string secret = state->connection_secret;
  if (co_await handshake(*link, secret)) {
    ConnectionSession session(std::move(state), runtime, *link);
    boost::system::error_code no_peer;
    const auto endpoint = beast::get_lowest_layer(link->ws).socket().remote_endpoint(no_peer);
    if (!no_peer) session.peer = fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
    co_await serve(session, link);
  }
  // A read still under way ends with the socket and then lets go of the link.
  boost::system::error_code ignored;
  beast::get_lowest_layer(link->ws).socket().close(ignored);
}

void start_connection(Runtime& runtime, tcp::socket socket, std::shared_ptr<app::ServerState> state) {
  auto executor = socket.get_executor();
  asio::co_spawn(executor, connection_task(std::move(socket), std::move(state), runtime), [](std::exception_ptr e) {
    if (e) report_failure("connection", e);
  });
}

}  // namespace quarvel::session
