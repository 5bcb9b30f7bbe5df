/*
 * Puts restored decoders, generator rows and builders into a workspace. Ids are handed out afresh
 * by the workspace, so those of a file never clash with the ones in use.
 */
#include "project/restores.h"

namespace quarvel::project {

void add_decoder_instance(Workspace& ws, std::string_view file_name, InstanceDefinition def) {
  DecoderInstance d;
  d.id = ws.scripts().take_decoder_id();
  d.name = std::move(def.name);
  d.file_name = std::string(file_name);
  d.source = std::move(def.source);
  d.gui = std::move(def.gui);
  ws.scripts().edit_decoders([&](std::vector<DecoderInstance>& list) { list.push_back(std::move(d)); });
  ws.mark_dirty();
}

void restore_builders(Workspace& ws, std::vector<std::pair<uint16_t, TrsStoreRef>> stores, int64_t samples,
                      uint64_t sample_rate, std::vector<RestoredBuilder> builders) {
  ws.generation().update([&](GenerationState& g) {
    // A store whose index lies beyond the workspace's rows is dropped, and rows without a store
    // here keep what they had.
    for (auto& [index, store] : stores)
      if (index < g.channels.size()) g.channels[index] = std::move(store);
    g.samples = samples < 0 ? 0 : samples;
    g.sample_rate = sample_rate;
    // Runs of the builders replaced here must not write into the restored rows.
    for (auto& b : g.builders) b.cancel.request_stop();
    g.builders.clear();
    for (RestoredBuilder& b : builders) {
      BuilderInstance i;
      // Clearing the list does not reset the id counter, so a late request for a replaced builder
      // cannot hit a new one.
      i.id = g.next_builder_id++;
      i.name = std::move(b.def.name);
      i.file_name = std::move(b.file_name);
      i.source = std::move(b.def.source);
      i.gui = std::move(b.def.gui);
      i.channels = std::move(b.channels);
      i.file_paths_held = b.def.file_paths_held;
      // Marked as built because its rows came with the load; no run is started here.
      i.state = BuilderStatus::built;
      g.builders.push_back(std::move(i));
    }
    ++g.counter;
  });
}

}  // namespace quarvel::project
