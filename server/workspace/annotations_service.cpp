/*
 * Holds the markers and measures under one lock and decides which computation may store its
 * results. A computation takes a numbered copy of its inputs from begin_computation, works without
 * the lock, and hands its results to publish with that number. Raising a measure's number, in
 * begin_computation or flag_all_for_computation, makes the computations begun before it stale.
 */
#include "workspace/annotations_service.h"

#include <algorithm>

#include "workspace/ws_messages.h"

namespace quarvel {

Annotations AnnotationsService::copy() const {
  std::lock_guard g(lock_);
  return a_;
}

void AnnotationsService::set(Annotations a) {
  std::lock_guard g(lock_);
  a_ = std::move(a);
}

// The callback runs with the lock held, so it should work on the annotations it is given and not
// call back into the service.
void AnnotationsService::update(const std::function<void(Annotations&)>& change) {
  std::lock_guard g(lock_);
  change(a_);
}

std::string AnnotationsService::message() const {
  std::lock_guard g(lock_);
  return annotations_message(a_);
}

void AnnotationsService::announce() const {
  std::lock_guard g(lock_);
  send_(annotations_message(a_));
}

std::vector<uint32_t> AnnotationsService::measure_ids(bool generator_only) const {
  std::lock_guard g(lock_);
  std::vector<uint32_t> out;
  for (const auto& m : a_.measures)
    if (!generator_only || m.generator) out.push_back(m.id);
  return out;
}

std::optional<MeasureTarget> AnnotationsService::begin_computation(uint32_t measure_id) {
  std::lock_guard g(lock_);
  auto it = std::find_if(a_.measures.begin(), a_.measures.end(), [&](const Measure& m) { return m.id == measure_id; });
  if (it == a_.measures.end()) return std::nullopt;
  ++it->computation;
  it->pending = true;
  auto marker = [&](uint32_t id) {
    for (const auto& m : a_.markers)
      if (m.id == id) return m.sample;
    // A marker that does not exist counts as sample 0.
    return int64_t{0};
  };
  return MeasureTarget{measure_id,          it->computation, it->kinds, marker(it->marker_a), marker(it->marker_b),
                       it->channel,         it->generator};
}

bool AnnotationsService::publish(uint32_t measure_id, uint64_t number,
                                 std::vector<std::pair<std::string, std::optional<double>>> results) {
  std::lock_guard g(lock_);
  auto it = std::find_if(a_.measures.begin(), a_.measures.end(), [&](const Measure& m) { return m.id == measure_id; });
  // Results numbered 1 that arrive after the measure has reached 2 are dropped, and nothing is
  // announced.
  if (it == a_.measures.end() || it->computation != number) return false;
  it->results = std::move(results);
  it->pending = false;
  send_(annotations_message(a_));
  return true;
}

void AnnotationsService::flag_all_for_computation() {
  std::lock_guard g(lock_);
  if (a_.measures.empty()) return;
  for (auto& m : a_.measures) {
    // The raised number keeps a computation begun before this point from publishing.
    ++m.computation;
    m.pending = true;
  }
  send_(annotations_message(a_));
}

bool AnnotationsService::drop_trigger_marker(bool with_measures) {
  std::lock_guard g(lock_);
  const size_t markers = a_.markers.size(), count = a_.measures.size();
  std::erase_if(a_.markers, [](const Marker& m) { return m.id == kTriggerMarkerId; });
  // Measures that are kept still hold the fixed trigger id, so they pick up the marker when it is
  // placed again.
  if (with_measures) measures::remove_trigger_measures(a_.measures);
  return markers != a_.markers.size() || count != a_.measures.size();
}

std::vector<uint32_t> AnnotationsService::place_trigger_marker(int64_t sample) {
  std::lock_guard g(lock_);
  auto it = std::find_if(a_.markers.begin(), a_.markers.end(), [](const Marker& m) { return m.id == kTriggerMarkerId; });
  // An existing trigger marker is moved, not doubled.
  if (it != a_.markers.end()) it->sample = sample;
  else a_.markers.push_back({sample, kTriggerMarkerId});
  return measures::ids_using_trigger_marker(a_.measures);
}

}  // namespace quarvel
