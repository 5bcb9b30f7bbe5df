// The workspace's marker and measure commands: each marks the workspace
// dirty, edits the annotations under their lock, and then (with the lock
// released) starts the computations it made due.
#include "workspace/annotation_edits.h"

namespace quarvel {

uint32_t add_marker(Workspace& ws, int64_t sample) {
  ws.mark_dirty();
  return ws.annotations().add_marker(sample);
}

void move_marker(Workspace& ws, uint32_t marker_id, int64_t sample) {
  ws.mark_dirty();
  // The ids are a copy made under the annotations lock and walked after its release, so a measure
  // may already be gone when its turn comes.
  for (uint32_t id : ws.annotations().move_marker(marker_id, sample)) ws.compute_measure(id);
}

void remove_marker(Workspace& ws, uint32_t marker_id) {
  ws.mark_dirty();
  // The measures on the marker go with it, which leaves nothing to compute.
  ws.annotations().remove_marker(marker_id);
}

uint32_t add_measure(Workspace& ws, NewMeasure m) {
  ws.mark_dirty();
  const uint32_t id = ws.annotations().add_measure(std::move(m));
  // The id is returned without waiting for results; the measure is pending until they are
  // published.
  ws.compute_measure(id);
  return id;
}

void move_measure(Workspace& ws, uint32_t measure_id, int64_t sample_a, int64_t sample_b,
                  std::optional<std::pair<uint16_t, bool>> channel) {
  ws.mark_dirty();
  // Other measures may share the two markers, so their computations start again too.
  for (uint32_t id : ws.annotations().move_measure(measure_id, sample_a, sample_b, channel)) ws.compute_measure(id);
}

void set_measure_kinds(Workspace& ws, uint32_t measure_id, std::span<const std::string> kinds,
                       std::optional<uint8_t> time_precision, std::optional<uint8_t> freq_precision) {
  ws.mark_dirty();
  // An unknown id answers false and starts no computation.
  if (ws.annotations().set_measure_kinds(measure_id, kinds, time_precision, freq_precision)) ws.compute_measure(measure_id);
}

void remove_measure(Workspace& ws, uint32_t measure_id) {
  ws.mark_dirty();
  ws.annotations().remove_measure(measure_id);
}

void clear_measures(Workspace& ws) {
  ws.mark_dirty();
  ws.annotations().clear_measures();
}

void clear_annotations(Workspace& ws) {
  ws.mark_dirty();
  // Beyond what clear_measures does, this drops the user's markers and starts both id counters
  // again.
  ws.annotations().clear_annotations();
}

}  // namespace quarvel
