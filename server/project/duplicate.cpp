// A copy of a workspace under a new id (duplicate_workspace).
#include "project/project.h"

#include "workspace/workspace.h"

namespace quarvel::project {

std::shared_ptr<Workspace> duplicate(const Workspace& ws, uint64_t new_id) {
  const CaptureGeometry geo = ws.config().geometry();
  auto copy = Workspace::create(ws.environment_ref(), new_id, ws.device(), geo.sample_rate, geo.requested_samples);

  std::optional<CaptureSession> source = ws.capture().session();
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
    copy->capture().set_data_gen(1);
  }
  CaptureConfig& config = copy->config();
  config.set_request(ws.config().request());
  config.set_trigger_count(ws.config().trigger_count());
  config.set_edited_channels(ws.config().edited_channels());
  config.set_generate_on_trigger(ws.config().generate_on_trigger());
  copy->file().set_ui_state(ws.file().ui_state());
  copy->generation().set(ws.generation().duplicate());
  copy->scripts().set_pattern_generator(ws.scripts().pattern_generator());
  // Each decoder again under a fresh id, with an output of its own.
  std::vector<DecoderInstance> decoders;
  for (const DecoderInstance& d : ws.scripts().decoders()) {
    DecoderInstance c;
    c.id = copy->scripts().take_decoder_id();
    c.name = d.name;
    c.file_name = d.file_name;
    c.source = d.source;
    c.gui = d.gui;
    c.demo_builder = d.demo_builder;
    c.file_paths_held = d.file_paths_held;
    decoders.push_back(std::move(c));
  }
  copy->scripts().set_decoders(std::move(decoders));
  // Restored rather than set: the copy's counters follow the ids it holds.
  Annotations annotations = ws.annotations().copy();
  copy->annotations().restore(std::move(annotations.markers), std::move(annotations.measures));
  copy->mark_dirty();
  copy->recompute_measures();
  return copy;
}

}  // namespace quarvel::project
