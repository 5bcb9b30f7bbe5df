// The workspace's file-related state and the restores a load performs.
#include <utility>

#include <fmt/format.h>

#include "protocol/server_msg.h"
#include "workspace/workspace.h"

namespace quarvel {

std::optional<FileOrigin> Workspace::file_origin() const {
  return device_.with([](const WorkspaceDevice& d) -> std::optional<FileOrigin> {
    if (const auto* f = std::get_if<FileOrigin>(&d)) return *f;
    return std::nullopt;
  });
}

uint64_t Workspace::capture_data_bytes() const {
  // The copied session keeps its stores alive through the loop, even if another session is
  // installed meanwhile.
  std::optional<CaptureSession> s = session();
  if (!s) return 0;
  uint64_t total = 0;
  for (const TrsStoreRef& store : s->stores) {
    const TrsSnapshot snap = store->snapshot();
    for (size_t i = 0; i < snap.chunk_count(); ++i) total += snap.chunk(i).size();
  }
  return total;
}

void Workspace::attach_device(std::string_view serial, std::string_view model) {
  // Test and replacement share one hold of the device lock, so a workspace goes from file to
  // hardware only once.
  const bool bound = device_.with([&](WorkspaceDevice& d) {
    if (!is_file_device(d)) return false;
    d = HardwareDevice{std::string(serial), std::string(model)};
    return true;
  });
  if (!bound) return;
  DeviceDescription desc = device_description();
  log(fmt::format("device attached: {}", desc.name));
  send(server_msg_to_json(
      server_msg::DeviceAttached{fmt::format("hw:{}", serial), std::move(desc.name), std::move(desc.channels)}));
}

void Workspace::add_decoder_instance(std::string_view file_name, InstanceDefinition def) {
  DecoderInstance d;
  // Taken before the list is edited, since both calls go to the scripts service and each takes its
  // lock for itself.
  d.id = scripts_.take_decoder_id();
  d.name = std::move(def.name);
  d.file_name = std::string(file_name);
  d.source = std::move(def.source);
  d.gui = std::move(def.gui);
  // Appending keeps the decoders in the order in which they are added.
  scripts_.edit_decoders([&](std::vector<DecoderInstance>& list) { list.push_back(std::move(d)); });
  mark_dirty();
}

void Workspace::set_pattern(std::string_view file_name, InstanceDefinition def) {
  mark_dirty();
  PatternGeneratorAttachment p;
  p.file_name = std::string(file_name);
  p.name = std::move(def.name);
  p.source = std::move(def.source);
  p.gui = std::move(def.gui);
  // Copied because p, name included, is moved into the service before the log line is written.
  const std::string name = p.name;
  scripts_.attach_pattern(std::move(p));
  log(fmt::format("pattern generator: {} attached", name));
}

void Workspace::set_pattern_enabled(bool enabled) {
  scripts_.set_pattern_enabled(enabled);
  mark_dirty();
}

void Workspace::restore_builders(std::vector<std::pair<uint16_t, TrsStoreRef>> stores, int64_t samples,
                                 uint64_t sample_rate, std::vector<RestoredBuilder> builders) {
  // Rows, length, rate and builders all change within one update, so no reader sees restored rows
  // beside old builders. The lambda moves from the parameters by reference and so relies on update
  // running it once, before returning. A row index past the existing rows is skipped: with nine
  // rows, 9 is dropped.
  generation_.update([&](GenerationState& g) {
    for (auto& [index, store] : stores)
      if (index < g.channels.size()) g.channels[index] = std::move(store);
    // A negative length is stored as 0.
    g.samples = samples < 0 ? 0 : samples;
    g.sample_rate = sample_rate;
    // Runs of the builders replaced here must not write into the restored rows.
    for (auto& b : g.builders) b.cancel.request_stop();
    // Clearing must follow the stop requests, as the list holds the handles they go through.
    g.builders.clear();
    for (RestoredBuilder& b : builders) {
      BuilderInstance i;
      // Numbering goes on from the old builders instead of starting over: with the next id at 4,
      // two restored builders get 4 and 5.
      i.id = g.next_builder_id++;
      i.name = std::move(b.def.name);
      i.file_name = std::move(b.file_name);
      i.source = std::move(b.def.source);
      i.gui = std::move(b.def.gui);
      i.channels = std::move(b.channels);
      i.state = BuilderStatus::built;
      g.builders.push_back(std::move(i));
    }
    // Raised once for the whole restore, not once for each row or builder.
    ++g.counter;
  });
}

}  // namespace quarvel
