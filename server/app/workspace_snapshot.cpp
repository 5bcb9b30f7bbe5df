#include "app/workspace_snapshot.h"

#include "workspace/ws_messages.h"

namespace quarvel::app {

std::vector<std::string> workspace_snapshot(Workspace& ws) {
  std::vector<std::string> out;
  out.reserve(10);
  out.push_back(ws.hello_message());
  out.push_back(ws.capture_config_message());
  out.push_back(ws.decoders_message());
  out.push_back(ws.pattern_generator_message());
  out.push_back(ws.generation_message());
  out.push_back(ws.annotations().message());
  out.push_back(ws.overlay_message());
  out.push_back(ws.file_state_message());
  if (auto ui = ws.ui_state_message()) out.push_back(std::move(*ui));
  out.push_back(ws.log_history_message());
  return out;
}

}  // namespace quarvel::app
