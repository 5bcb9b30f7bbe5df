// The analyses' workspace operations that the capture life cycle and the
// workers call, in the form the workspace core needs. The overlay editor,
// the pattern generator and the signal generation extend them.
#include "workspace/workspace.h"
#include "workspace/ws_messages.h"

namespace quarvel {

bool Workspace::pattern_running() const { return scripts_.pattern_running(); }

std::pair<std::vector<TrsStoreRef>, int64_t> Workspace::generator_snapshot() const { return generation_.snapshot(); }

std::string Workspace::generation_message() const { return generation_.message(); }

// The rows keep their stores and no builder runs again: a Curlew capture
// sets the layout while it plays the rows out.
void Workspace::set_generation_layout(int64_t samples, uint64_t sample_rate) {
  if (!generation_.set_layout(samples, sample_rate)) return;
  mark_dirty();
  send(generation_message());
  for (uint32_t id : annotations_.measure_ids(true)) compute_measure(id);
}

}  // namespace quarvel
