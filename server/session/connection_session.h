// The state of one connection, owned by its task and never shared: the
// server state, the current workspace, and the receivers of the two event
// channels the task forwards from.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/runtime.h"
#include "app/server_state.h"
#include "core/broadcast.h"
#include "session/frame_sink.h"
#include "session/page_lanes.h"
#include "workspace/workspace.h"

namespace quarvel::session {

// What a request handler gives back: false when the connection must end
// (a frame could not be sent).
using Handled = boost::asio::awaitable<bool>;

using Events = Broadcast<SharedText>;

struct ConnectionSession {
  ConnectionSession(std::shared_ptr<app::ServerState> server, Runtime& runtime, FrameSink& sink);
  // An end of connection lets go of the current workspace.
  ~ConnectionSession();
  ConnectionSession(const ConnectionSession&) = delete;
  ConnectionSession& operator=(const ConnectionSession&) = delete;

  // Without a current workspace the task listens to a channel of its own
  // that never carries anything and never closes.
  void listen_to_private_events() { workspace_events = private_events.subscribe(); }

  const std::shared_ptr<app::ServerState> server;
  Runtime& runtime;
  FrameSink& sink;
  WorkspaceRef workspace;
  // The client's address as the log names it; empty when unknown.
  std::string peer;
  Events private_events{1};
  Events::Receiver workspace_events;
  Events::Receiver server_events;
  // The list page queries under way; the task sends their answers.
  const std::shared_ptr<PageLanes> pages;
  // The `ui_state` texts this client stored and the workspace still has to
  // pass by it: a client is never sent its own state back.
  std::deque<SharedText> own_ui_states;
  bool is_own_ui_state(const SharedText& text);
};

// Sends the page answers that are ready; false when a send failed.
Handled send_ready_pages(ConnectionSession& s);

}  // namespace quarvel::session
