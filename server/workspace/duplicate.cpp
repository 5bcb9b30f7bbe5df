// A copy of a workspace under a new id (duplicate_workspace).
#include "workspace/workspace.h"

namespace quarvel {

std::shared_ptr<Workspace> Workspace::duplicate(uint64_t new_id) const {
  const CaptureGeometry geo = capture_geometry();
  auto copy = create(env_, new_id, device(), geo.sample_rate, geo.requested_samples);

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
    std::stop_source stopped;
    stopped.request_stop();
    copy->set_session(CaptureSession::create(duplicate_stores(source->stores), status, std::move(stopped)));
    copy->set_data_gen(1);
  }
  copy->config_.set_request(config_.request());
  copy->config_.set_trigger_count(config_.trigger_count());
  copy->config_.set_edited_channels(config_.edited_channels());
  copy->file_.set_ui_state(file_.ui_state());
  copy->config_.set_generate_on_trigger(config_.generate_on_trigger());
  copy->generation_.set(generation_.duplicate());
  copy->scripts_.set_pattern_generator(scripts_.pattern_generator());
  // Each decoder again under a fresh id, with an output of its own.
  std::vector<DecoderInstance> decoders;
  for (const DecoderInstance& d : scripts_.decoders()) {
    DecoderInstance c;
    c.id = copy->scripts_.take_decoder_id();
    c.name = d.name;
    c.file_name = d.file_name;
    c.source = d.source;
    c.gui = d.gui;
    c.demo_builder = d.demo_builder;
    decoders.push_back(std::move(c));
  }
  copy->scripts_.set_decoders(std::move(decoders));
  // Restored rather than set: the copy's counters follow the ids it holds.
  Annotations annotations = annotations_.copy();
  copy->annotations_.restore(std::move(annotations.markers), std::move(annotations.measures));
  copy->mark_dirty();
  copy->recompute_measures();
  return copy;
}

}  // namespace quarvel
