#include "session/connection_task.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <optional>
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
#include "core/scope_exit.h"
#include "session/connection_session.h"
#include "session/counted_stream.h"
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
// The most fragments one message may come in; more end the connection.
constexpr uint32_t kMaxFragments = 4096;
constexpr std::string_view kForbiddenBody = "This origin may not connect to the Quarvel server.\n";
// A client with more than kSendQueueBound waiting in its socket that has
// taken nothing for kStalled gets no broadcasts until it has taken all but
// kSendQueueDrained; it is then caught up as a lagging client is. Until
// then it is looked at every kHeldLook. A client that reads, however far
// behind, is not held.
constexpr size_t kSendQueueBound = 16 * 1024;
constexpr size_t kSendQueueDrained = 4 * 1024;
constexpr auto kStalled = std::chrono::seconds(2);
constexpr auto kHeldLook = std::chrono::seconds(1);
// A stopping server's connection waits this long, at most, for a save or
// load of its workspace to end, so that the client gets its io_done before
// the close; the server gives all connections 3 s.
constexpr auto kGoingAwayDrain = std::chrono::milliseconds(2500);
constexpr auto kGoingAwayLook = std::chrono::milliseconds(20);
// What is still queued when the connection closes goes out first, up to this many.
constexpr size_t kGoingAwayFlush = 1024;

// The `Server` header of every handshake answer: our name, not the
// WebSocket library's.
const std::string& server_header() {
  static const std::string text = fmt::format("quarvel-server/{}", app::kServerVersion);
  return text;
}

// The WebSocket and the one read the task keeps open while it waits. Shared
// with the read's completion, which may come after the task has ended.
struct Link final : FrameSink {
  explicit Link(tcp::socket socket) : ws(std::move(socket), kMaxFragments) {}

  asio::awaitable<bool> send_text(std::string_view text) override {
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(text.data(), text.size()), kTuple);
    written += n;
    co_return !ec;
  }
  asio::awaitable<bool> send_binary(std::span<const uint8_t> bytes) override {
    ws.binary(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(bytes.data(), bytes.size()), kTuple);
    written += n;
    co_return !ec;
  }

  // Bytes written to the socket that the client has not taken yet.
  size_t unsent() {
    int n = 0;
    if (::ioctl(beast::get_lowest_layer(ws).socket().native_handle(), TIOCOUTQ, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
  }

  websocket::stream<CountedStream> ws;
  uint64_t written = 0;  // payload bytes handed to the socket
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
  bool going_away = false;  // the server stops: close with 1001 at the next turn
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
    // Refused either way: a close that fails ends the connection as well.
    co_await link.ws.async_close(reason, kTuple);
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

// A client that does not take what it is sent: its broadcasts are held
// back, and it is woken only to look again, not by every event.
struct Backlog {
  bool held = false;
  uint64_t taken = 0;  // what the client had taken at the last look
  std::chrono::steady_clock::time_point since;  // when it last took something

  // Set while broadcasts are held; on the turn the client has drained, it
  // is brought up to the current state of both channels.
  asio::awaitable<std::optional<Step>> check(ConnectionSession& s, Link& link) {
    const size_t unsent = link.unsent();
    if (!held) {
      const auto now = std::chrono::steady_clock::now();
      // Framing counts in what waits but not in what was written, so only a
      // rise is the client taking something.
      const uint64_t took = link.written - std::min<uint64_t>(unsent, link.written);
      if (unsent <= kSendQueueBound || took > taken) {
        taken = std::max(taken, took);
        since = now;
        co_return std::nullopt;
      }
      if (now - since < kStalled) co_return std::nullopt;
      held = true;
      s.workspace_events.cancel_ready();
      s.server_events.cancel_ready();
      co_return Step::go_on;
    }
    if (unsent > kSendQueueDrained) co_return Step::go_on;
    held = false;
    for (Channel channel : {Channel::server, Channel::workspace}) {
      Events::Receiver& rx = channel == Channel::server ? s.server_events : s.workspace_events;
      if (rx.try_recv().is_closed()) co_return Step::end;
      rx.skip_pending();
      for (const std::string& text : catch_up(s, channel))
        if (!co_await s.sink.send_text(text)) co_return Step::end;
    }
    co_return std::nullopt;
  }
};

asio::awaitable<Step> take_frame(ConnectionSession& s, Link& link, bool& acted) {
  if (!link.frame_ready) co_return Step::go_on;
  acted = true;
  link.frame_ready = false;
  if (link.read_error) {
    if (link.ws.next_layer().too_many_fragments())
      log_info("connection {}: a message in more than {} fragments, closed", s.peer, kMaxFragments);
    co_return Step::end;
  }
  if (!link.ws.got_text()) co_return Step::go_on;  // binary frames carry no request
  const std::string text = beast::buffers_to_string(link.buffer.data());
  link.buffer.clear();
  co_return co_await handle_request_text(s, text) ? Step::go_on : Step::end;
}

// The close a stopping server sends; a client that does not answer it is let
// go with the socket.
asio::awaitable<void> go_away(Link& link) {
  websocket::close_reason reason(websocket::close_code::going_away, "going away");
  auto [ec] = co_await link.ws.async_close(reason, kTuple);
  (void)ec;
}

bool file_job_running(const ConnectionSession& s) { return s.workspace && s.workspace->jobs().io_running(); }

// The broadcasts still queued, before the close.
asio::awaitable<void> flush_events(ConnectionSession& s) {
  for (Channel channel : {Channel::workspace, Channel::server}) {
    Events::Receiver& rx = channel == Channel::server ? s.server_events : s.workspace_events;
    for (size_t i = 0; i < kGoingAwayFlush; ++i) {
      bool acted = false;
      if (co_await forward(s, rx, channel, acted) == Step::end || !acted) break;
    }
  }
}

asio::awaitable<Step> page_answers(ConnectionSession& s, bool& acted) {
  std::optional<std::string> text = s.pages->take();
  if (!text) co_return Step::go_on;
  acted = true;
  const std::string owned = std::move(*text);
  const bool sent = co_await s.sink.send_text(owned);
  co_return sent ? Step::go_on : Step::end;
}

asio::awaitable<void> serve(ConnectionSession& s, const std::shared_ptr<Link>& link,
                            const std::shared_ptr<Waker>& waker) {
  for (size_t i = 0; i < kOpeningMessages; ++i) {
    const std::string text = opening_message(*s.server, i);
    if (!co_await link->send_text(text)) co_return;
  }

  auto hook = [waker] { asio::post(waker->timer.get_executor(), [waker] { waker->wake(); }); };
  s.pages->on_ready(hook);
  std::minstd_rand rng(std::random_device{}());
  Backlog backlog;
  std::optional<std::chrono::steady_clock::time_point> drain_until;
  for (;;) {
    if (waker->going_away) {
      // A save or load under way ends first (within the drain), so its
      // io_done reaches the client; no new request is taken meanwhile.
      const auto now = std::chrono::steady_clock::now();
      if (!drain_until) drain_until = now + kGoingAwayDrain;
      if (now >= *drain_until || !file_job_running(s)) {
        co_await flush_events(s);
        co_await go_away(*link);
        co_return;
      }
    }
    const std::optional<Step> held = co_await backlog.check(s, *link);
    if (held == Step::end) co_return;
    if (!held) {
      s.workspace_events.on_ready(hook);
      s.server_events.on_ready(hook);
    }
    if (!link->reading && !link->frame_ready) start_read(link, waker);

    // The four sources are polled from a random start so none is favoured;
    // the event channels wait while broadcasts are held.
    bool acted = false;
    const unsigned first = rng() % 4;
    for (unsigned k = 0; k < 4 && !acted; ++k) {
      Step step = Step::go_on;
      switch ((first + k) % 4) {
        case 0:
          if (!held) step = co_await forward(s, s.workspace_events, Channel::workspace, acted);
          break;
        case 1:
          if (!held) step = co_await forward(s, s.server_events, Channel::server, acted);
          break;
        case 2: step = co_await page_answers(s, acted); break;
        default:
          if (!waker->going_away) step = co_await take_frame(s, *link, acted);
          break;
      }
      if (step == Step::end) co_return;
    }
    if (acted) continue;
    if (waker->woken) {
      waker->woken = false;
      continue;
    }
    if (waker->going_away) waker->timer.expires_after(kGoingAwayLook);
    else if (held) waker->timer.expires_after(kHeldLook);
    else waker->timer.expires_at(asio::steady_timer::time_point::max());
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
    auto waker = std::make_shared<Waker>(link->ws.get_executor());
    // A stopping server tells this connection through its own strand; it
    // leaves once the session (and what its end logs) is gone.
    const std::shared_ptr<app::ServerState> server = state;
    const uint64_t ticket = server->stop.join([waker] {
      asio::post(waker->timer.get_executor(), [waker] {
        waker->going_away = true;
        waker->wake();
      });
    });
    ScopeExit leave([&] { server->stop.leave(ticket); });
    ConnectionSession session(std::move(state), runtime, *link);
    boost::system::error_code no_peer;
    const auto endpoint = beast::get_lowest_layer(link->ws).socket().remote_endpoint(no_peer);
    if (!no_peer) session.peer = fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
    co_await serve(session, link, waker);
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
