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

void WorkspaceParts::log(std::string_view message, bool to_server_log) {
  // A huge line is cut for the clients as for the server log.
  const std::string bounded = bounded_log_line(message);
  if (to_server_log) log_line(false, bounded);
  std::string line = EventLog::make_line(bounded);
  log_.append(line);
  send(log_message(line));
}

void WorkspaceParts::clear_log() {
  log_.clear();
  send(log_history_message({}));
}

}  // namespace quarvel
