// The workspace's own parts of what a client that opens it is told.
#include <fmt/format.h>

#include "workspace/workspace.h"
#include "workspace/ws_messages.h"

namespace quarvel {

// The fields are read one call after another, so a running capture may move on between them.
std::string Workspace::hello_message() const {
  HelloFields f;
  f.workspace_id = id;
  DeviceDescription desc = device_description();
  f.device_name = std::move(desc.name);
  f.channels = std::move(desc.channels);
  const CaptureGeometry geo = capture_geometry();
  f.sample_rate = geo.sample_rate;
  f.requested_samples = geo.requested_samples;
  auto [state, last] = capture_state();
  f.state = std::move(state);
  f.last_sample = last;
  f.data_gen = data_gen();
  // The qualifier selects the free function; the bare name would find this member, which takes no
  // argument.
  return quarvel::hello_message(f);
}

std::string Workspace::decoders_message() const {
  return scripts_.decoders_message();
}

// None when the file holds no such state, so there is no message to send.
std::optional<std::string> Workspace::ui_state_message() const {
  std::optional<std::string> state = file_.ui_state();
  if (!state) return std::nullopt;
  return quarvel::ui_state_message(*state);
}

// The done message goes out on success and failure alike; only a failure is logged as well.
void Workspace::finish_io(std::string_view op, std::string_view path, const std::optional<std::string>& error) {
  if (error) log(fmt::format("{} of {} failed: {}", op, path, *error));
  send(io_done_message(op, path, error));
}

}  // namespace quarvel
