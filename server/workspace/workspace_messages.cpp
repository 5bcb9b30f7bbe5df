/*
 * Builds the texts that describe a workspace to its clients: facts are copied from its parts into
 * plain field structs or strings, which go to an encoder. Several encoders share their name with a
 * function here, and the argument type picks between them, so those calls do not recurse. Apart
 * from finish_io, which logs and broadcasts, the functions only return text and leave sending to
 * the caller.
 */
#include "workspace/workspace_messages.h"

#include <fmt/format.h>

#include "workspace/workspace_facts.h"
#include "workspace/ws_messages.h"

namespace quarvel {

std::string hello_message(const Workspace& ws) {
  HelloFields f;
  f.workspace_id = ws.id;
  DeviceDescription desc = device_description(ws);
  f.device_name = std::move(desc.name);
  f.channels = std::move(desc.channels);
  // One copy of the geometry supplies both numbers, so rate and length belong to the same setup.
  const CaptureGeometry geo = ws.config().geometry();
  f.sample_rate = geo.sample_rate;
  f.requested_samples = geo.requested_samples;
  auto [state, last] = capture_state(ws);
  f.state = std::move(state);
  f.last_sample = last;
  f.data_gen = ws.capture().data_gen();
  return hello_message(f);
}

std::string decoders_message(const Workspace& ws) { return ws.scripts().decoders_message(); }

std::optional<std::string> ui_state_message(const Workspace& ws) {
  std::optional<std::string> state = ws.file().ui_state();
  // Without a stored state there is no message at all, so callers must test the result before
  // sending.
  if (!state) return std::nullopt;
  return ui_state_message(*state);
}

std::string capture_config_message(const Workspace& ws) {
  CaptureConfigFields f;
  const auto geo = ws.config().geometry();
  f.sample_rate = geo.sample_rate;
  f.requested_samples = geo.requested_samples;
  f.request = ws.config().request();
  f.trigger_count = ws.config().trigger_count();
  f.edited_channels = ws.config().edited_channels();
  return capture_config_message(f);
}

std::string log_history_message(const Workspace& ws) { return log_history_message(ws.event_log().lines()); }

void finish_io(Workspace& ws, std::string_view op, std::string_view path, const std::optional<std::string>& error) {
  if (error) ws.log(fmt::format("{} of {} failed: {}", op, path, *error));
  ws.send(io_done_message(op, path, error));
}

}  // namespace quarvel
