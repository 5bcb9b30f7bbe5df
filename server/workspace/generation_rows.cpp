// Changes of the generation rows: the workspace is dirty, the clients see
// the new rows and the measures on generator rows compute again.
#include "workspace/workspace.h"

namespace quarvel {

void Workspace::generation_rows_changed() {
  mark_dirty();
  send(generation().message());
  for (uint32_t id : annotations().measure_ids(true)) compute_measure(id);
}

void Workspace::set_generator_rows(std::vector<std::pair<uint16_t, TrsStoreRef>> stores) {
  generation().set_channels(std::move(stores));
  generation_rows_changed();
}

// The rows keep their stores and no builder runs again: a Curlew capture
// sets the layout while it plays the rows out.
void Workspace::set_generation_layout(int64_t samples, uint64_t sample_rate) {
  if (!generation().set_layout(samples, sample_rate)) return;
  generation_rows_changed();
}

}  // namespace quarvel
