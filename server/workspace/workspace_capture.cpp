// The workspace's side of the capture life cycle: stop, close, refusals,
// state and the capture description, and its blocking jobs.
#include "workspace/workspace.h"

#include <fmt/format.h>

#include "core/log.h"
#include "runtime/runtime_handle.h"
#include "workspace/workspace_facts.h"
#include "workspace/ws_messages.h"

namespace quarvel {

// Clients get two messages from this: the refusal itself and the log line, which log broadcasts as
// well.
void Workspace::refuse_capture(std::string_view reason, CaptureSubject subject) {
  send(capture_refused_message(reason, subject));
  log(fmt::format("capture refused: {}", reason));
}

void Workspace::log_stop(uint8_t was) {
  log(fmt::format("capture stop [{}] requested (was {})", device_key(*this), capture_state_name(was)));
}

void Workspace::commit_capture(CaptureSession session, bool new_data, CaptureGeometry geometry,
                               CaptureRequest settings) {
  // The setup is stored by a callback that runs inside the capture's commit, so session and setup
  // change together under the capture lock. A returned value describes the capture this commit
  // stopped, and its earlier state goes to the log.
  const auto stopped = capture().commit(std::move(session), new_data, [&] { config().commit(geometry, std::move(settings)); });
  if (stopped) log_stop(stopped->state);
  kick_summaries();
}

void Workspace::set_session(std::optional<CaptureSession> s) {
  capture().set_session(std::move(s));
  kick_summaries();
}

bool Workspace::install_unless_newer(CaptureSession s, uint64_t seen) {
  if (!capture().install_unless_newer(std::move(s), seen)) return false;
  kick_summaries();
  return true;
}

// The run summaries of the current session are made in the background.
void Workspace::kick_summaries() {
  // The callback holds only a weak reference, so it does not keep the workspace alive; once the
  // workspace is gone it yields no session.
  summaries_.kick(gate_, [weak = weak_from_this()]() -> std::optional<CaptureSession> {
    if (const auto ws = weak.lock()) return ws->capture().session();
    return std::nullopt;
  });
}

void Workspace::stop_capture() {
  if (auto stopped = capture().stop()) log_stop(stopped->state);
}

void Workspace::close() {
  // The stop comes first so that its log line goes out ahead of the closing message.
  stop_work();
  announce_closed();
}

void Workspace::stop_work() {
  if (auto stopped = capture().close()) log_stop(stopped->state);
  device_stop_.request_stop();
  // Once the gate is closing, a blocking job that has not yet entered gets no pass, and
  // run_blocking calls its refused callback in place of fn.
  gate_.begin_close();
}

// True from the runtime path means only that the job was queued: it may still be refused when it
// starts, and if the workspace is gone by then neither callback runs.
bool Workspace::run_blocking(std::string_view name, std::function<void(Workspace&, const Gate::Pass&)> fn,
                             std::function<void(Workspace&)> refused) {
  auto body = [weak = weak_from_this(), fn = std::move(fn), refused = std::move(refused)] {
    const WorkspaceRef ws = weak.lock();
    if (!ws) return;
    // Left before the handle goes, which may be the last one.
    const std::optional<Gate::Pass> pass = ws->gate_.enter();
    if (pass) fn(*ws, *pass);
    else if (refused) refused(*ws);
  };
  const RuntimeHandle* rt = environment().runtime_handle();
  if (rt && rt->spawn_blocking) {
    rt->spawn_blocking(std::move(body));
    return true;
  }
  return gate_.spawn(name, [body = std::move(body)](const Gate::Pass&) { body(); });
}

void Workspace::broadcast_state() {
  auto [state, last] = capture_state(*this);
  send(state_message(state, last, capture().data_gen()));
}

void Workspace::mark_dirty() {
  if (file().mark_dirty()) send(file().message());
}

}  // namespace quarvel
