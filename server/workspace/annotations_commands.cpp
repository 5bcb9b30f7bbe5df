// The commands that edit markers and measures.
#include <algorithm>

#include "workspace/annotations_service.h"
#include "analysis/measures.h"

namespace quarvel {
namespace {

// Sample positions start at 0, so a marker placed before that lands on 0.
int64_t not_negative(int64_t v) { return v < 0 ? 0 : v; }

// The pointer leads into the vector: use it under the lock, and not after an add or erase. An
// unknown id gives null.
Marker* find_marker(Annotations& a, uint32_t id) {
  auto it = std::find_if(a.markers.begin(), a.markers.end(), [&](const Marker& m) { return m.id == id; });
  return it == a.markers.end() ? nullptr : &*it;
}

Measure* find_measure(Annotations& a, uint32_t id) {
  auto it = std::find_if(a.measures.begin(), a.measures.end(), [&](const Measure& m) { return m.id == id; });
  return it == a.measures.end() ? nullptr : &*it;
}

}  // namespace

namespace measures {

// A single test per measure lists it once even when it uses both markers. Passing the same id
// twice asks about one marker.
std::vector<uint32_t> ids_using_markers(const std::vector<Measure>& list, uint32_t m1, uint32_t m2) {
  std::vector<uint32_t> out;
  for (const auto& m : list)
    if (m.marker_a == m1 || m.marker_b == m1 || m.marker_a == m2 || m.marker_b == m2) out.push_back(m.id);
  return out;
}

}  // namespace measures

// Answers false for a removed measure as well as for one whose number has moved on, so a
// computation can tell that its result is no longer wanted.
bool AnnotationsService::computation_current(uint32_t measure_id, uint64_t number) const {
  std::lock_guard g(lock_);
  for (const auto& m : a_.measures)
    if (m.id == measure_id) return m.computation == number;
  return false;
}

uint32_t AnnotationsService::add_marker(int64_t sample) {
  std::lock_guard g(lock_);
  // Raised before use, so the first id is 1. Removing a marker does not lower the counter, so its
  // id is not handed out again until the counter is set back.
  const uint32_t id = ++a_.next_marker_id;
  a_.markers.push_back({not_negative(sample), id});
  return id;
}

std::vector<uint32_t> AnnotationsService::move_marker(uint32_t marker_id, int64_t sample) {
  std::lock_guard g(lock_);
  // The trigger marker is positioned through place_trigger_marker; this command leaves it alone
  // and reports nothing to compute.
  if (marker_id == kTriggerMarkerId) return {};
  Marker* m = find_marker(a_, marker_id);
  if (!m) return {};
  m->sample = not_negative(sample);
  return measures::ids_using_markers(a_.measures, marker_id, marker_id);
}

void AnnotationsService::remove_marker(uint32_t marker_id) {
  std::lock_guard g(lock_);
  if (marker_id == kTriggerMarkerId) return;
  std::erase_if(a_.markers, [&](const Marker& m) { return m.id == marker_id; });
  // A measure left behind would have its missing marker read as sample 0 by begin_computation.
  measures::remove_for_marker(a_.measures, marker_id);
}

uint32_t AnnotationsService::add_measure(NewMeasure n) {
  std::lock_guard g(lock_);
  Measure m;
  m.id = ++a_.next_measure_id;
  m.kind = std::move(n.kind);
  m.channel = n.channel;
  m.generator = n.generator;
  m.marker_a = n.marker_a;
  m.marker_b = n.marker_b;
  m.kinds = measures::parse_kinds(n.kinds);
  m.time_precision = n.time_precision.value_or(4);
  m.freq_precision = n.freq_precision.value_or(4);
  // Pending from the start, so that a message sent before the first results shows them as still
  // due.
  m.pending = true;
  a_.measures.push_back(std::move(m));
  // The id is read from the stored element, since m has been moved from.
  return a_.measures.back().id;
}

std::vector<uint32_t> AnnotationsService::move_measure(uint32_t measure_id, int64_t sample_a, int64_t sample_b,
                                                       std::optional<std::pair<uint16_t, bool>> channel) {
  std::lock_guard g(lock_);
  Measure* m = find_measure(a_, measure_id);
  if (!m) return {};
  if (channel) {
    m->channel = channel->first;
    m->generator = channel->second;
  }
  // A pair dragged past sample 0 keeps its distance, its left end at 0.
  const int64_t low = std::min(sample_a, sample_b);
  // For samples -10 and 40 the shift is -10, and subtracting it places the ends at 0 and 50. With
  // both ends at 0 or above the shift is 0.
  const int64_t shift = low < 0 ? low : 0;
  auto place = [&](uint32_t id, int64_t sample) {
    // The trigger marker stays where it is, so a measure on it moves by its other end alone.
    if (id == kTriggerMarkerId) return;
    if (Marker* k = find_marker(a_, id)) k->sample = sample - shift;
  };
  place(m->marker_a, sample_a);
  place(m->marker_b, sample_b);
  return measures::ids_using_markers(a_.measures, m->marker_a, m->marker_b);
}

bool AnnotationsService::set_measure_kinds(uint32_t measure_id, std::span<const std::string> kinds,
                                           std::optional<uint8_t> time_precision,
                                           std::optional<uint8_t> freq_precision) {
  std::lock_guard g(lock_);
  Measure* m = find_measure(a_, measure_id);
  if (!m) return false;
  // The previous results stay in place until a computation publishes new ones; the true result
  // tells the caller to start it.
  m->kinds = measures::parse_kinds(kinds);
  if (time_precision) m->time_precision = *time_precision;
  if (freq_precision) m->freq_precision = *freq_precision;
  return true;
}

void AnnotationsService::remove_measure(uint32_t measure_id) {
  std::lock_guard g(lock_);
  measures::remove(a_.measures, measure_id);
}

void AnnotationsService::clear_measures() {
  std::lock_guard g(lock_);
  a_.measures.clear();
}

void AnnotationsService::clear_annotations() {
  std::lock_guard g(lock_);
  // The trigger marker survives. Its id is the largest 32-bit value, so restarting the counters at
  // 0 does not make the next ids collide with it.
  std::erase_if(a_.markers, [](const Marker& m) { return m.id != kTriggerMarkerId; });
  a_.measures.clear();
  a_.next_marker_id = 0;
  a_.next_measure_id = 0;
}

void AnnotationsService::restore(std::vector<Marker> markers, std::vector<Measure> list) {
  std::lock_guard g(lock_);
  std::optional<Marker> trigger;
  // The current trigger marker is set aside before the list is replaced, and appended again
  // afterwards.
  for (const auto& m : a_.markers)
    if (m.id == kTriggerMarkerId) trigger = m;
  uint32_t last_marker = 0, last_measure = 0;
  // Counting the trigger id 0xFFFFFFFF as the highest would make the next increment wrap to 0.
  for (const auto& m : markers)
    if (m.id != kTriggerMarkerId) last_marker = std::max(last_marker, m.id);
  for (const auto& m : list) last_measure = std::max(last_measure, m.id);
  a_.markers = std::move(markers);
  if (trigger) a_.markers.push_back(*trigger);
  a_.measures = std::move(list);
  // New ids continue after the highest restored one: markers 3 and 7 make the next marker 8. An
  // empty list starts again at 1.
  a_.next_marker_id = last_marker;
  a_.next_measure_id = last_measure;
}

}  // namespace quarvel
