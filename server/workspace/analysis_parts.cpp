/*
 * Filters a plain list of measures by measure id or by marker id, and leaves locking to the
 * caller.
 */
#include "workspace/analysis_parts.h"

#include <algorithm>

namespace quarvel::measures {

void remove_for_marker(std::vector<Measure>& list, uint32_t marker_id) {
  std::erase_if(list, [&](const Measure& m) { return m.marker_a == marker_id || m.marker_b == marker_id; });
}

void remove(std::vector<Measure>& list, uint32_t measure_id) {
  std::erase_if(list, [&](const Measure& m) { return m.id == measure_id; });
}

// The trigger marker has a fixed id, so the general removal by marker covers it.
void remove_trigger_measures(std::vector<Measure>& list) { remove_for_marker(list, kTriggerMarkerId); }

std::vector<uint32_t> ids_using_trigger_marker(const std::vector<Measure>& list) {
  std::vector<uint32_t> out;
  for (const auto& m : list)
    if (m.marker_a == kTriggerMarkerId || m.marker_b == kTriggerMarkerId) out.push_back(m.id);
  return out;
}

}  // namespace quarvel::measures
