// The analyses' workspace operations that the capture life cycle and the
// workers call, in the form the workspace core needs. The overlay editor,
// the pattern generator and the signal generation extend them.
#include "workspace/workers.h"
#include "workspace/workspace.h"
#include "workspace/ws_messages.h"

namespace quarvel {

std::string Workspace::overlay_message() const {
  const bool active = overlay_.with([](const std::optional<OverlaySession>& o) { return o.has_value(); });
  return quarvel::overlay_message(active, false, false);
}

void Workspace::send_annotations_of(const Annotations& a) { send(annotations_message(a)); }

void Workspace::send_annotations() {
  annotations_.with([&](const Annotations& a) { send_annotations_of(a); });
}

bool Workspace::pattern_running() const {
  return pattern_run_.with([](const std::optional<PatternRun>& p) { return p && p->active && p->active->load(); });
}

std::string Workspace::pattern_generator_message() const {
  const bool running = pattern_running();
  return quarvel::pattern_generator_message(pattern_generator_.copy(), running, generate_on_trigger.load());
}

std::pair<std::vector<TrsStoreRef>, int64_t> Workspace::generator_snapshot() const {
  return generation_.with([](const GenerationState& g) { return std::pair{g.channels, g.samples}; });
}

std::string Workspace::generation_message() const {
  return generation_.with([](const GenerationState& g) { return quarvel::generation_message(g); });
}

void Workspace::set_generation_layout(int64_t samples, uint64_t sample_rate) {
  std::vector<uint32_t> builders;
  const bool changed = generation_.with([&](GenerationState& g) {
    if (g.samples == samples && g.sample_rate == sample_rate) return false;
    g.samples = samples;
    g.sample_rate = sample_rate;
    ++g.counter;
    for (const auto& b : g.builders) builders.push_back(b.id);
    return true;
  });
  if (!changed) return;
  mark_dirty();
  send(generation_message());
  auto self = shared_from_this();
  for (uint32_t id : builders) start_builder(self, id);
}

}  // namespace quarvel
