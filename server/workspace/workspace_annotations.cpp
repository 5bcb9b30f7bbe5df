// The workspace's marker and measure commands: each marks the workspace
// dirty, edits the annotations under their lock, and then (with the lock
// released) starts the computations it made due.
#include "workspace/workspace.h"

namespace quarvel {

// The service hands back only the new id and names no measures, so unlike a move this starts no
// computation.
uint32_t Workspace::add_marker(int64_t sample) {
  mark_dirty();
  return annotations_.add_marker(sample);
}

// A marker can serve several measures, so the service answers with a list of ids and each one is
// computed again; an empty list computes nothing.
void Workspace::move_marker(uint32_t marker_id, int64_t sample) {
  mark_dirty();
  for (uint32_t id : annotations_.move_marker(marker_id, sample)) compute_measure(id);
}

void Workspace::remove_marker(uint32_t marker_id) {
  mark_dirty();
  annotations_.remove_marker(marker_id);
}

uint32_t Workspace::add_measure(NewMeasure m) {
  mark_dirty();
  const uint32_t id = annotations_.add_measure(std::move(m));
  compute_measure(id);
  return id;
}

// The loop goes by the ids the service returns, not by measure_id, so the service decides which
// measures became due.
void Workspace::move_measure(uint32_t measure_id, int64_t sample_a, int64_t sample_b,
                             std::optional<std::pair<uint16_t, bool>> channel) {
  mark_dirty();
  for (uint32_t id : annotations_.move_measure(measure_id, sample_a, sample_b, channel)) compute_measure(id);
}

// The dirty mark is set before the service is asked, so it stays even when the answer is false and
// nothing is computed.
void Workspace::set_measure_kinds(uint32_t measure_id, std::span<const std::string> kinds,
                                  std::optional<uint8_t> time_precision, std::optional<uint8_t> freq_precision) {
  mark_dirty();
  if (annotations_.set_measure_kinds(measure_id, kinds, time_precision, freq_precision)) compute_measure(measure_id);
}

void Workspace::remove_measure(uint32_t measure_id) {
  mark_dirty();
  annotations_.remove_measure(measure_id);
}

void Workspace::clear_measures() {
  mark_dirty();
  annotations_.clear_measures();
}

void Workspace::clear_annotations() {
  mark_dirty();
  annotations_.clear_annotations();
}

}  // namespace quarvel
