#include "app/workspace_snapshot.h"

#include "instances/pattern_slot.h"
#include "workspace/workspace_messages.h"
#include "workspace/ws_messages.h"

namespace quarvel::app {

std::vector<std::string> workspace_snapshot(Workspace& ws) {
  std::vector<std::string> out;
  out.reserve(10 + ws.scripts().decoder_count());
  out.push_back(hello_message(ws));
  out.push_back(capture_config_message(ws));
  out.push_back(decoders_message(ws));
  // Each instance's progress as it stands, so that a finished one does not look as if it ran.
  for (std::string& progress : ws.scripts().decode_progress_messages()) out.push_back(std::move(progress));
  out.push_back(pattern::pattern_generator_message(ws));
  out.push_back(ws.generation().message());
  out.push_back(ws.annotations().message());
  out.push_back(ws.overlay().message());
  out.push_back(ws.file().message());
  if (auto ui = ui_state_message(ws)) out.push_back(std::move(*ui));
  out.push_back(log_history_message(ws));
  return out;
}

}  // namespace quarvel::app
