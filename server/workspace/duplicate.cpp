// A copy of a workspace under a new id (duplicate_workspace).
#include "workspace/workspace.h"

namespace quarvel {

std::shared_ptr<Workspace> Workspace::duplicate(uint64_t new_id) const {
  const CaptureGeometry geo = capture_geometry();
  auto copy = create(new_id, device(), geo.sample_rate, geo.requested_samples);

  std::optional<CaptureSession> source = session();
  if (source) {
    auto status = std::make_shared<CaptureStatus>();
    const uint8_t state = source->status->state_byte();
    status->last_sample.store(source->status->last_sample.load());
    status->trigger_sample.store(source->status->trigger_sample.load());
    if (auto e = source->status->error()) status->fail(*e);
    // Nothing captures into the copy: a capture still running here is
    // copied as far as it got, as a finished one.
    status->set_state(capture_state_running(state) ? CaptureState::done : capture_state_from_byte(state));
    // Its own sync list and a raised stop: a capture still running in the
    // source keeps writing only there.
    copy->set_session(CaptureSession::create(duplicate_stores(source->stores), status,
                                             std::make_shared<std::atomic<bool>>(true)));
    copy->set_data_gen(1);
  }
  copy->capture_request_.set(capture_request_.copy());
  copy->trigger_count.store(trigger_count.load());
  copy->edited_channels_.set(edited_channels_.copy());
  copy->ui_state_.set(ui_state_.copy());
  copy->generate_on_trigger.store(generate_on_trigger.load());
  generation_.with([&](const GenerationState& g) {
    GenerationState c = g;
    c.channels = duplicate_stores(g.channels);
    for (auto& b : c.builders) b.abort = std::make_shared<std::atomic<bool>>(false);
    copy->generation_.set(std::move(c));
  });
  copy->pattern_generator_.set(pattern_generator_.copy());
  copy->annotations_.set(annotations_.copy());
  copy->mark_dirty();
  copy->recompute_measures();
  return copy;
}

}  // namespace quarvel
