#include "workspace/workspace_parts.h"

#include "core/log.h"
#include "workspace/ws_messages.h"

namespace quarvel {

WorkspaceParts::WorkspaceParts(EnvironmentRef env, WorkspaceDevice device, CaptureGeometry geometry)
    : env_(std::move(env)),
      device_(std::move(device)),
      config_(geometry),
      generation_(channel_count(*env_, device_.copy())) {}

void WorkspaceParts::send(std::string text) { events_.send(std::make_shared<const std::string>(std::move(text))); }

SharedText WorkspaceParts::share_ui_state(std::string state) {
  auto text = std::make_shared<const std::string>(ui_state_message(state));
  file_.set_ui_state(std::move(state), [&] { events_.send(text); });
  return text;
}

void WorkspaceParts::log(std::string_view message, bool to_server_log) {
  // The logger cuts a huge line for the server log; the clients' line is cut the same way here.
  if (to_server_log) log_line(false, message);
  std::string line = EventLog::make_line(bounded_log_line(message));
  log_.append(line);
  send(log_message(line));
}

void WorkspaceParts::clear_log() {
  log_.clear();
  send(log_history_message({}));
}

}  // namespace quarvel
