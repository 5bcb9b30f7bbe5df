#include "analysis/edge_store.h"

#include <algorithm>

namespace quarvel {

TrsStoreRef store_from_transitions(std::vector<script::Edge> edges, int64_t end_sample) {
  const auto by_sample = [](const script::Edge& a, const script::Edge& b) { return a.sample < b.sample; };
  // Builder output comes in order: only other lists pay for a sort.
  if (!std::is_sorted(edges.begin(), edges.end(), by_sample)) {
    for (auto& e : edges) e.sample = std::max<int64_t>(e.sample, 0);
    std::stable_sort(edges.begin(), edges.end(), by_sample);
  }
  const uint64_t end = static_cast<uint64_t>(std::max<int64_t>(end_sample, 0));
  auto store = TrsStore::create();
  auto w = store->writer();
  bool level = false;
  for (const auto& e : edges) {
    const uint64_t at = static_cast<uint64_t>(std::max<int64_t>(e.sample, 0));
    if (at > end) break;
    // A level at sample 0 is where the row starts, not an edge.
    if (at == 0) {
      level = e.level;
      continue;
    }
    if (e.level == level) continue;  // repeats of the level held add nothing
    w.push(at, e.level);
    level = e.level;
  }
  w.hold_until(end, level);
  w.publish();
  return store;
}
}  // namespace quarvel
