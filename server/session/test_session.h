// A connection without a socket for handler tests: frames go to a list, and
// each request runs to its end on a private I/O context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime/runtime.h"
#include "app/server_state.h"
#include "session/connection_session.h"
#include "session/request_routes.h"

namespace quarvel::session::testing {

struct RecordingSink final : FrameSink {
  boost::asio::awaitable<bool> send_text(std::string_view text) override {
    texts.emplace_back(text);
    frames.push_back(Frame{true, std::string(text), {}});
    co_return !broken;
  }
  boost::asio::awaitable<bool> send_binary(std::span<const std::uint8_t> bytes) override {
    frames.push_back(Frame{false, {}, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    co_return !broken;
  }
  struct Frame {
    bool text;
    std::string json;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::string> texts;
  std::vector<Frame> frames;
  bool broken = false;  // every send fails
};

inline std::shared_ptr<app::ServerState> test_state(uint64_t first_id = 101) {
  app::ServerStateInit init;
  init.workspace_id_seed = first_id;
  init.autosave_dir = "/nonexistent/autosave";
  return std::make_shared<app::ServerState>(std::move(init));
}

// A state whose script library is `library_dir`, with the workspaces' environment.
inline std::shared_ptr<app::ServerState> test_state_with_library(
    std::string library_dir, std::shared_ptr<WorkspaceEnvironment> env = std::make_shared<WorkspaceEnvironment>()) {
  app::ServerStateInit init;
  init.workspace_id_seed = 101;
  init.autosave_dir = "/nonexistent/autosave";
  init.library_dir = std::move(library_dir);
  init.environment = std::move(env);
  return std::make_shared<app::ServerState>(std::move(init));
}

inline Runtime& test_runtime() {
  static auto rt = std::move(*Runtime::build(2));
  return *rt;
}

// One client connection.
struct Client {
  explicit Client(std::shared_ptr<app::ServerState> state) : session(std::move(state), test_runtime(), sink) {}

  // Runs one request text to its end; false when the connection would end.
  bool send(std::string_view text) {
    // On the runtime's io_context, which outlives every job that posts to it.
    const std::string owned(text);  // outlives the request
    auto done =
        boost::asio::co_spawn(test_runtime().io(), handle_request_text(session, owned), boost::asio::use_future);
    if (!done.get()) return false;
    // A list page answers once its job has run, as the connection task sends it.
    session.pages->wait_idle();
    return boost::asio::co_spawn(test_runtime().io(), send_ready_pages(session), boost::asio::use_future).get();
  }
  // Frames sent so far, then forgotten.
  std::vector<std::string> take_texts() { return std::exchange(sink.texts, {}); }
  // The events the connection would forward now (its own UI state it does not).
  std::vector<std::string> workspace_events() {
    std::vector<std::string> out;
    for (auto r = session.workspace_events.try_recv(); r.is_message(); r = session.workspace_events.try_recv())
      if (!session.is_own_ui_state(r.message())) out.push_back(*r.message());
    return out;
  }
  std::vector<std::string> server_events() {
    std::vector<std::string> out;
    for (auto r = session.server_events.try_recv(); r.is_message(); r = session.server_events.try_recv())
      out.push_back(*r.message());
    return out;
  }

  RecordingSink sink;
  ConnectionSession session;
};

// The "type" of a message text.
inline std::string type_of(const std::string& json) {
  auto k = json.find("\"type\":\"");
  if (k == std::string::npos) return {};
  k += 8;
  return json.substr(k, json.find('"', k) - k);
}

inline std::vector<std::string> types_of(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(type_of(t));
  return out;
}

}  // namespace quarvel::session::testing
