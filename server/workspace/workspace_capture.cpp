// The workspace's side of the capture life cycle: stop, close, refusals,
// state and the capture description, and its blocking jobs.
#include <fmt/format.h>

#include "workspace/workspace.h"

#include <fmt/format.h>

#include "core/log.h"
#include "runtime/runtime_handle.h"
#include "workspace/ws_messages.h"

namespace quarvel {

void Workspace::refuse_capture(std::string_view reason, CaptureSubject subject) {
  send(capture_refused_message(reason, subject));
  log(fmt::format("capture refused: {}", reason));
}

void Workspace::log_stop(uint8_t was) {
  log(fmt::format("capture stop [{}] requested (was {})", device_key(), capture_state_name(was)));
}

void Workspace::commit_capture(CaptureSession session, bool new_data, CaptureGeometry geometry,
                               CaptureRequest settings) {
  const auto stopped = capture_.commit(std::move(session), new_data, [&] { config_.commit(geometry, std::move(settings)); });
  if (stopped) log_stop(stopped->state);
  kick_summaries();
}

void Workspace::kick_summaries() {
  summaries_.kick(gate_, [weak = weak_from_this()]() -> std::optional<CaptureSession> {
    if (const auto ws = weak.lock()) return ws->session();
    return std::nullopt;
  });
}

void Workspace::stop_capture() {
  if (auto stopped = capture_.stop()) log_stop(stopped->state);
}

void Workspace::close() {
  stop_work();
  announce_closed();
}

void Workspace::stop_work() {
  if (auto stopped = capture_.close()) log_stop(stopped->state);
  device_stop_.request_stop();
  gate_.begin_close();
}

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
  const RuntimeHandle* rt = env_->runtime_handle();
  if (rt && rt->spawn_blocking) {
    rt->spawn_blocking(std::move(body));
    return true;
  }
  return gate_.spawn(name, [body = std::move(body)](const Gate::Pass&) { body(); });
}

void Workspace::broadcast_state() {
  auto [state, last] = capture_state();
  send(state_message(state, last, data_gen()));
}

std::string Workspace::capture_config_message() const {
  CaptureConfigFields f;
  const auto geo = capture_geometry();
  f.sample_rate = geo.sample_rate;
  f.requested_samples = geo.requested_samples;
  f.request = config_.request();
  f.trigger_count = config_.trigger_count();
  f.edited_channels = config_.edited_channels();
  return quarvel::capture_config_message(f);
}

std::string Workspace::file_state_message() const {
  return file_.message();
}

void Workspace::mark_dirty() {
  if (file_.mark_dirty()) send(file_state_message());
}

}  // namespace quarvel
