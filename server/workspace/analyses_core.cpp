// The analyses' workspace operations that the capture life cycle and the
// workers call, in the form the workspace core needs. The overlay editor,
// the pattern generator and the signal generation extend them.
#include "workspace/workers.h"
#include "workspace/workspace.h"
#include "workspace/ws_messages.h"

namespace quarvel {

bool Workspace::pattern_running() const { return scripts_.pattern_running(); }

std::pair<std::vector<TrsStoreRef>, int64_t> Workspace::generator_snapshot() const { return generation_.snapshot(); }

std::string Workspace::generation_message() const { return generation_.message(); }

void Workspace::set_generation_layout(int64_t samples, uint64_t sample_rate) {
  const std::optional<std::vector<uint32_t>> builders = generation_.set_layout(samples, sample_rate);
  if (!builders) return;
  mark_dirty();
  send(generation_message());
  auto self = shared_from_this();
  for (uint32_t id : *builders) start_builder(self, id);
}

}  // namespace quarvel
