#include "app/probe.h"

#include <array>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "app/connection_secret.h"
#include "json/reader.h"

namespace quarvel::app {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// The first message of a server of ours is short; anything far larger is
// not one.
constexpr size_t kMaxFirstMessage = 64 * 1024;

std::string host_text(const Endpoint& ep) {
  auto a = ep.address();
  std::string host = a.is_v6() ? std::string("[").append(a.to_string()).append("]") : a.to_string();
  return host.append(":").append(std::to_string(ep.port()));
}

// A Close frame without status code or reason, masked as a client's must be.
std::array<unsigned char, 6> close_frame() {
  std::random_device rd;
  uint32_t mask = rd();
  return {0x88, 0x80, static_cast<unsigned char>(mask), static_cast<unsigned char>(mask >> 8),
          static_cast<unsigned char>(mask >> 16), static_cast<unsigned char>(mask >> 24)};
}

asio::awaitable<ProbeOutcome> probe(Endpoint target, ProbeLimits limits) {
  auto ex = co_await asio::this_coro::executor;
  websocket::stream<beast::tcp_stream> ws(ex);
  ws.read_message_max(kMaxFirstMessage);

  ws.next_layer().expires_after(limits.connect);
  auto [connect_ec] = co_await ws.next_layer().async_connect(target, kTuple);
  if (connect_ec) co_return ProbeOutcome::free;

  ws.next_layer().expires_after(limits.handshake);
  auto [handshake_ec] = co_await ws.async_handshake(host_text(target), "/", kTuple);
  if (handshake_ec) co_return ProbeOutcome::foreign;

  ws.next_layer().expires_after(limits.first_message);
  beast::flat_buffer buffer;
  auto [read_ec, n] = co_await ws.async_read(buffer, kTuple);
  bool served = !read_ec && is_server_info_message(ws.got_text(), beast::buffers_to_string(buffer.data()));
  // A server of ours that wants its connection secret says so as it closes.
  if (read_ec == websocket::error::closed) co_return is_secret_refusal(
                                                         ws.reason().code,
                                                         std::string_view(ws.reason().reason.data(),
                                                                          ws.reason().reason.size()))
                                                         ? ProbeOutcome::served
                                                         : ProbeOutcome::foreign;

  // Say goodbye without waiting for the answer; errors here change nothing.
  ws.next_layer().expires_after(limits.first_message);
  auto frame = close_frame();
  co_await asio::async_write(ws.next_layer(), asio::buffer(frame), kTuple);
  co_return served ? ProbeOutcome::served : ProbeOutcome::foreign;
}

}  // namespace

bool is_secret_refusal(uint16_t code, std::string_view reason) {
  return code == static_cast<uint16_t>(websocket::close_code::policy_error) && reason == kSecretRefusedReason;
}

bool is_server_info_message(bool is_text, std::string_view payload) {
  if (!is_text) return false;
  auto doc = json::read_document(payload);
  if (!doc || !doc->is_object()) return false;
  // Of a key given twice the last one counts.
  const json::Value* type = nullptr;
  for (const auto& m : doc->members())
    if (m.key == "type") type = &m.value;
  return type && type->kind() == json::Kind::String && type->str() == "server_info";
}

ProbeOutcome probe_listen_address(asio::io_context& io, const Endpoint& listen, ProbeLimits limits) {
  try {
    auto f = asio::co_spawn(io, probe(probe_address(listen), limits), asio::use_future);
    return f.get();
  } catch (...) {
    // Nothing we could reach answered as anything.
    return ProbeOutcome::free;
  }
}

}  // namespace quarvel::app
